#pragma once
// The names of the header fields by which the services trace a request:
// its origin ("SF-Source-"), its destination ("SF-Destination-"), the
// end-to-end operation it belongs to ("SF-Root-") and its single send.
namespace VNT::ClientCommunications::CorrelationHeaders {

inline constexpr char const kContractVersion[] = "Contract-Version";
inline constexpr char const kDatacenterId[] = "Datacenter-Id";
inline constexpr char const kSourceDatacenterId[] = "SF-Source-Datacenter-Id";
inline constexpr char const kSourceClientId[] = "SF-Source-Client-Id";
inline constexpr char const kSourceClientName[] = "SF-Source-Client-Name";
inline constexpr char const kRootPrefix[] = "SF-Root-";
inline constexpr char const kRootCorrelationId[] = "SF-Root-Correlation-Id";
inline constexpr char const kRootAttempt[] = "SF-Root-Attempt";
inline constexpr char const kRootRequestType[] = "SF-Root-Request-Type";
inline constexpr char const kRootRequestIsInfrastructure[] = "SF-Root-Request-Is-Infrastructure";
inline constexpr char const kDestinationServiceId[] = "SF-Destination-Service-Id";
inline constexpr char const kDestinationServiceName[] = "SF-Destination-Service-Name";
inline constexpr char const kDestinationServiceNamespace[] = "SF-Destination-Service-Namespace";
inline constexpr char const kDestinationServiceIsLocalDc[] = "SF-Destination-Service-Is-Local-DC";
inline constexpr char const kRequestId[] = "SF-Request-Id";
// Only fields with this prefix reach a log line: they never carry a secret.
inline constexpr char const kTracedPrefix[] = "SF-";
inline constexpr char const kAuthorization[] = "Authorization";

// Values of "SF-Root-Request-Type".
inline constexpr char const kClientToService[] = "ClientToService";
inline constexpr char const kFindServices[] = "FindServices";
inline constexpr char const kUpdateSsdsSeedNodes[] = "UpdateSsdsSeedNodes";
inline constexpr char const kUpdateJwtToken[] = "UpdateJwtToken";

} // namespace VNT::ClientCommunications::CorrelationHeaders
