// Stands in for an application of this machine that talks to the security
// framework as an enrolled client: it builds the login controller's client
// security environment for the client (which loads the client's stored
// credentials as whatever user runs it) and makes one authenticated call
// through it. Prints the answer's status; exit status 0 for 200.
//   secclientconfig_credentials_reader <client> <cache folder>
#include "Cancellation.h"
#include "ZVClientSecurityEnvironmentBuilder.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    try {
        auto const environment = ZVClientSecurityEnvironmentBuilder(argv[1]).setCacheFolder(argv[2]).Build();
        auto const library = environment->GetClientCommunicationsIf();
        auto const gateway = library->getServiceGatewayFactory()->MakeServiceGateway(
            library->getServiceFinderFactory()->MakeServiceFinderByName("v1-auth"));
        auto const answer = gateway->CallForString(library->getServiceRequestFactory()->Create("GET", "/echo", "1"),
                                                   VNT::Cancellation::Token::none());
        std::cout << answer->getHttpStatus() << "\n";
        return answer->getHttpStatus() == 200 ? 0 : 1;
    } catch (std::exception const& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
