/*
 * Checks Registrar enrolment and unenrolment against a recorded, scripted transport. Each case
 * builds a World: a temporary security root holding a datacenter id, plus a
 * RecordingCommunications that keeps every request and answers from a script. A test runs one
 * Registrar call and then compares the requests in order, each JSON body member by member and in
 * order, and the credential and service files left under the root. Failing cases check that
 * nothing was sent or written, using errorOf to turn a thrown exception into its message text.
 */
#include "Enrollment.h"
#include "ClientCredentialsStoreComposer.h"
#include "LocalServiceLookup.h"
#include "SfsTestSupport.h"
#include "StorageTestSupport.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace VNT::ClientCommunications;
using namespace VNT::ClientCommunications::Enrollment;
using sfstest::SentRequest;

namespace {

namespace fs = std::filesystem;

// A security root with a datacenter id, and a handle that records what is
// sent.
struct World
{
    World()
    {
        // Every World starts with datacenter id "dc-7", which enrolment bodies must carry; some
        // tests delete this file to test a missing id.
        fs::create_directories(root() + "/KV");
        zvtest::writeFile(root() + "/KV/datacenterid.config", "dc-7");
    }

    std::string root() const { return dir.file("root"); }
    // A new Registrar per call, all sharing one communications object, so requests from several
    // registrars pile up in one record.
    Registrar registrar() const { return Registrar(communications, root()); }
    void storeCredentials(std::string const& name, std::string const& id) const
    {
        // Saved through the same composer the registrar reads from; the secret is derived from the
        // name.
        ClientCredentialsStoreComposer::Compose(root())->Save(
            std::make_shared<NewCredentials>(name, id, "secret-of-" + name));
    }
    // Empty when nothing can be loaded.
    std::shared_ptr<IClientCredentials> stored(std::string const& name) const
    {
        try {
            // Any exception from Load is turned into nullptr, so "nothing usable stored" is a
            // plain check.
            return ClientCredentialsStoreComposer::Compose(root())->Load(name);
        } catch (std::exception const&) {
            return nullptr;
        }
    }
    std::string credentialsFile(std::string const& name) const
    {
        return root() + "/Components/" + name + "/vntcomponent.config";
    }
    std::string serviceFile(std::string const& owner, std::string const& service) const
    {
        return root() + "/Components/" + owner + "/Services/" + service + ".config";
    }
    // "service VERB path" of each request, in order.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        // Order of sending, as the recording keeps it.
        for (SentRequest const& sent : communications->sent())
            lines.push_back(sent.service + " " + sent.verb + " " + sent.path);
        return lines;
    }

    zvtest::TempDir dir;
    std::shared_ptr<sfstest::RecordingCommunications> communications =
        std::make_shared<sfstest::RecordingCommunications>();
};

// Returns the exception's what(), or "(no error)" if the action finished; exceptions not derived
// from std::exception pass through.
std::string errorOf(std::function<void()> const& action)
{
    try {
        action();
    } catch (std::exception const& error) {
        return error.what();
    }
    return "(no error)";
}

// The members of a JSON object in order, each value as compact JSON text.
std::vector<std::pair<std::string, std::string>> membersOf(std::string const& json)
{
    rapidjson::Document document;
    document.Parse(json.c_str());
    std::vector<std::pair<std::string, std::string>> members;
    // Unparsable or non-object text gives an empty list, so comparisons fail instead of crashing.
    if (document.HasParseError() || !document.IsObject())
        return members;
    // Counted, not compared: clang reads rapidjson's iterator comparison
    // as ambiguous under C++20.
    auto member = document.MemberBegin();
    for (rapidjson::SizeType index = 0; index < document.MemberCount(); ++index, ++member) {
        rapidjson::StringBuffer text;
        // Compact writer: strings keep their quotes and null is "null", as the expected values
        // spell out, e.g. "\"dc-7\"".
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        member->value.Accept(writer);
        members.emplace_back(member->name.GetString(), text.GetString());
    }
    return members;
}

std::string unquoted(std::string const& jsonText)
{
    // Strips one leading and one trailing character only when the text starts with a quote, so
    // "\"abc\"" gives abc and "null" stays as it is.
    return jsonText.size() >= 2 && jsonText.front() == '"' ? jsonText.substr(1, jsonText.size() - 2) : jsonText;
}

bool isRandomGuid(std::string const& text)
{
    // Lowercase version-4 UUID form: the third group starts with 4 and the fourth with 8, 9, a or
    // b.
    static std::regex const guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    return std::regex_match(text, guid);
}

std::map<std::string, std::string> asMap(std::vector<std::pair<std::string, std::string>> const& members)
{
    // The range constructor keeps the first of any duplicate keys.
    return {members.begin(), members.end()};
}

std::vector<std::string> keysOf(std::vector<std::pair<std::string, std::string>> const& members)
{
    std::vector<std::string> keys;
    for (auto const& member : members)
        keys.push_back(member.first);
    return keys;
}

template <typename T>
Property<T> given(T value)
{
    // A Property counts as given only with isSet true; tests clear isSet to drop a field.
    return Property<T>{std::move(value), true};
}

ClientEnrollment clientNamed(std::string const& name)
{
    ClientEnrollment enrollment;
    enrollment.name = given(name);
    return enrollment;
}

// As the command line fills it without a keychain.
ServiceEnrollment printService()
{
    // Sets every field the tests need; certificates, roles, properties and status are left unset,
    // and the ttl is 0.
    ServiceEnrollment enrollment;
    enrollment.ownerName = given<std::string>("owner-a");
    enrollment.serviceName = given<std::string>("v1-print");
    enrollment.directUrl = given<std::string>("https://print.example:9443/");
    enrollment.endpointUrl = given<std::string>("https://print.example:9443/");
    enrollment.serviceHostname = given<std::string>("print-host");
    enrollment.serviceNamespace = given<std::string>("Zarvelin");
    enrollment.timeToLiveSeconds = given(0);
    return enrollment;
}

// For each access-control case it checks one POST with exactly these members, distinct random id
// and secret, stored credentials that match what was sent, a secret absent from the file text, and
// the file's mode, owner and group.
TEST(Registrar, EnrolsAClientAndStoresItsCredentialsWithTheAccessControl)
{
    struct Case
    {
        char const* name;
        std::shared_ptr<FileAccessControl> control;
        char const* owner;
        char const* group;
        int mode;
        bool description;
    };
    // Cases with an access control run only as root, since handing a file to another owner and
    // group needs it.
    bool const root = ::geteuid() == 0;
    for (Case const& c : {
             Case{"none", nullptr, nullptr, nullptr, 0600, false},
             Case{"private", std::make_shared<FileAccessControl>("daemon", "daemon", false, false, ""), "daemon",
                  "daemon", 0600, true},
             Case{"group read", std::make_shared<FileAccessControl>("daemon", "daemon", true, false, ""), "daemon",
                  "daemon", 0640, false},
         }) {
        if (c.control && !root)
            continue;
        World world;
        ClientEnrollment enrollment = clientNamed("client-a");
        enrollment.fileAccessControl = c.control;
        if (c.description)
            enrollment.description = given<std::string>("front desk");
        world.registrar().EnrollClient(enrollment);

        auto const sent = world.communications->sent();
        ASSERT_EQ(sent.size(), 1u) << c.name;
        EXPECT_EQ(world.requests()[0], "v1-auth POST /v1/auth/locationawareclients") << c.name;
        EXPECT_EQ(sent[0].contractVersion, "1") << c.name;
        EXPECT_EQ(sent[0].contentType, "application/json") << c.name;
        auto const members = membersOf(sent[0].body);
        EXPECT_EQ(keysOf(members), (std::vector<std::string>{"id", "clientSecretId", "publicCertPem", "groups",
                                                             "description", "datacenterId", "rolesPerService"}))
            << c.name;
        auto body = asMap(members);
        std::string const id = unquoted(body["id"]);
        std::string const secret = unquoted(body["clientSecretId"]);
        EXPECT_TRUE(isRandomGuid(id)) << id;
        EXPECT_TRUE(isRandomGuid(secret)) << secret;
        EXPECT_NE(id, secret);
        EXPECT_EQ(body["publicCertPem"], "null") << c.name;
        EXPECT_EQ(body["groups"], "null") << c.name;
        EXPECT_EQ(body["description"], c.description ? "\"front desk\"" : "null") << c.name;
        EXPECT_EQ(body["datacenterId"], "\"dc-7\"") << c.name;
        EXPECT_EQ(body["rolesPerService"], "{}") << c.name;

        auto const stored = world.stored("client-a");
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->getId(), id) << c.name;
        EXPECT_EQ(stored->getSecret(), secret) << c.name;
        std::string const file = world.credentialsFile("client-a");
        // The raw file must not contain the secret that was sent.
        EXPECT_EQ(zvtest::readAll(file).find(secret), std::string::npos) << "secret stored in the clear";
        EXPECT_EQ(clientcommstest::modeOf(file), c.mode) << c.name;
        struct stat info = {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        // With no access control the file belongs to the effective user and group.
        EXPECT_EQ(info.st_uid, c.owner ? ::getpwnam(c.owner)->pw_uid : ::geteuid()) << c.name;
        EXPECT_EQ(info.st_gid, c.group ? ::getgrnam(c.group)->gr_gid : ::getegid()) << c.name;
        // Written through a temporary file that the rename consumed.
        std::vector<std::string> entries;
        // Only the config file may remain in the component directory, so no temporary file is left
        // beside it.
        for (auto const& entry : fs::directory_iterator(fs::path(file).parent_path()))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string>{"vntcomponent.config"}) << c.name;
    }
}

TEST(Registrar, EnrolmentsNeverShareAnIdOrASecret)
{
    World world;
    world.registrar().EnrollClient(clientNamed("client-a"));
    world.registrar().EnrollClient(clientNamed("client-b"));
    // Two clients enrolled from one World must never get the same id or secret.
    auto const a = asMap(membersOf(world.communications->sent()[0].body));
    auto const b = asMap(membersOf(world.communications->sent()[1].body));
    EXPECT_NE(a.at("id"), b.at("id"));
    EXPECT_NE(a.at("clientSecretId"), b.at("clientSecretId"));
}

// An earlier client of the same name is deleted by its stored id first; whatever happens to that
// DELETE, whether 204, 404, 403 or a transport exception, the POST follows and the new id is
// stored.
TEST(Registrar, AnEarlierClientOfTheNameIsRemovedWhateverTheServerSays)
{
    struct Case
    {
        char const* name;
        std::function<discoverytest::Answer(SentRequest const&)> removal;
    };
    auto const status = [](int code) {
        return [code](SentRequest const&) { return discoverytest::Answer{code, "", {}}; };
    };
    for (Case const& c : {
             Case{"removed", status(204)},
             Case{"already gone", status(404)},
             Case{"refused", status(403)},
             Case{"unreachable",
                  [](SentRequest const&) -> discoverytest::Answer { throw std::runtime_error("connection refused"); }},
         }) {
        World world;
        world.storeCredentials("client-a", "old-id");
        // The lambda holds c by reference, which stays valid for the whole iteration; other verbs
        // get the script's accepting answer.
        world.communications->script().answer = [&](SentRequest const& sent) {
            return sent.verb == "DELETE" ? c.removal(sent) : sfstest::acceptingAnswer(sent);
        };
        world.registrar().EnrollClient(clientNamed("client-a"));

        EXPECT_EQ(world.requests(), (std::vector<std::string>{"v1-auth DELETE /v1/auth/clients/old-id",
                                                              "v1-auth POST /v1/auth/locationawareclients"}))
            << c.name;
        auto const stored = world.stored("client-a");
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->getId(), unquoted(asMap(membersOf(world.communications->sent()[1].body)).at("id"))) << c.name;
    }
}

TEST(Registrar, ARefusedClientIsNotStored)
{
    // A 200 counts as a refusal too; each status must give this exact message and leave no
    // credentials file.
    for (int const status : {200, 400, 409, 500}) {
        World world;
        world.communications->script().answer = [status](SentRequest const&) {
            return discoverytest::Answer{status, "no thanks", {}};
        };
        std::string const error = errorOf([&] { world.registrar().EnrollClient(clientNamed("client-a")); });
        EXPECT_EQ(error, "EnrollClient: unexpected http status " + std::to_string(status) + " body = 'no thanks'");
        EXPECT_FALSE(clientcommstest::exists(world.credentialsFile("client-a"))) << status;
    }
}

TEST(Registrar, AClientIsNotReplacedWithoutADatacenterId)
{
    World world;
    world.storeCredentials("client-a", "old-id");
    fs::remove(world.root() + "/KV/datacenterid.config");
    // Without a datacenter id the call fails before sending anything, including the delete of the
    // old client.
    EXPECT_NE(errorOf([&] { world.registrar().EnrollClient(clientNamed("client-a")); }), "(no error)");
    EXPECT_TRUE(world.communications->sent().empty());
    auto const stored = world.stored("client-a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->getId(), "old-id");
}

// One find by "name|host|namespace", then a DELETE for every earlier registration, local first and
// then remote, then the POST; the new registration reuses the last deleted id (svc-2 in the third
// case) or a fresh version-4 UUID when there was none.
TEST(Registrar, EnrolsAServiceReusingTheIdOfTheLastRegistrationItReplaces)
{
    struct Case
    {
        char const* name;
        std::vector<std::string> local;
        std::vector<std::string> remote;
        std::vector<std::string> deleted;
    };
    for (Case const& c : {
             Case{"first enrolment", {}, {}, {}},
             Case{"one earlier", {"svc-1"}, {}, {"svc-1"}},
             Case{"local and remote", {"svc-1"}, {"svc-2"}, {"svc-1", "svc-2"}},
         }) {
        World world;
        world.storeCredentials("owner-a", "owner-id");
        world.communications->script().localServiceIds = c.local;
        world.communications->script().remoteServiceIds = c.remote;
        world.registrar().EnrollService(printService());

        EXPECT_EQ(world.communications->finds(), std::vector<std::string>{"v1-print|print-host|Zarvelin"}) << c.name;
        std::vector<std::string> expected;
        for (std::string const& id : c.deleted)
            expected.push_back("v1-service DELETE /v1/services/services/" + id);
        expected.push_back("v1-service POST /v1/services/services");
        ASSERT_EQ(world.requests(), expected) << c.name;
        SentRequest const enrolment = world.communications->sent().back();
        EXPECT_EQ(enrolment.contractVersion, "1.0.0.0");
        EXPECT_EQ(enrolment.contentType, "application/json");

        auto const members = membersOf(enrolment.body);
        std::string const id = unquoted(asMap(members).at("serviceId"));
        if (c.deleted.empty())
            EXPECT_TRUE(isRandomGuid(id)) << id;
        else
            EXPECT_EQ(id, c.deleted.back()) << c.name;
        std::vector<std::pair<std::string, std::string>> const body = {
            {"serviceId", "\"" + id + "\""},
            {"serviceName", "\"v1-print\""},
            {"clientId", "\"owner-id\""},
            {"directUrl", "\"https://print.example:9443/\""},
            {"directCert", "null"},
            {"endpointUrl", "\"https://print.example:9443/\""},
            {"endpointCert", "null"},
            {"serviceHostname", "\"print-host\""},
            {"serviceNamespace", "\"Zarvelin\""},
            {"datacenterID", "\"dc-7\""},
            {"links", "null"},
            {"roles", "null"},
            {"ttlSeconds", "0"},
            {"status", "null"},
            {"serviceProps", "null"},
        };
        // The body must list exactly these members in this order, with unset optional fields sent
        // as null.
        EXPECT_EQ(members, body) << c.name;
        std::string const file = world.serviceFile("owner-a", "v1-print");
        // The exact text: four-space indent and no trailing newline.
        EXPECT_EQ(zvtest::readAll(file), "{\n    \"Version\": \"1.0\",\n    \"Guid\": \"" + id + "\"\n}") << c.name;
        // The id written must read back through LocalServiceLookup.
        EXPECT_EQ(
            LocalServiceLookup(LocalServiceLookup::ServiceRecordsOf(world.root(), "owner-a")).GetServiceId("v1-print"),
            id);
    }
}

TEST(Registrar, SendsTheOptionalServiceFieldsThatAreSet)
{
    World world;
    world.storeCredentials("owner-a", "owner-id");
    ServiceEnrollment enrollment = printService();
    enrollment.directCert = given<std::string>("DIRECT-CERT");
    enrollment.endpointCert = given<std::string>("ENDPOINT-CERT");
    enrollment.serviceRoles = given(std::list<std::string>{"reader", "writer"});
    enrollment.servicePropertyMap = given(std::map<std::string, std::string>{{"zone", "b"}, {"floor", "2"}});
    enrollment.timeToLiveSeconds = given(600);
    enrollment.serviceStatus = given<std::string>("ignored");
    world.registrar().EnrollService(enrollment);

    auto const body = asMap(membersOf(world.communications->sent().back().body));
    EXPECT_EQ(body.at("directCert"), "\"DIRECT-CERT\"");
    EXPECT_EQ(body.at("endpointCert"), "\"ENDPOINT-CERT\"");
    // Roles go out as a JSON array in the given order.
    EXPECT_EQ(body.at("roles"), R"(["reader","writer"])");
    // The property map goes out as key/value objects in std::map key order, so "floor" comes
    // before "zone".
    EXPECT_EQ(body.at("serviceProps"), R"([{"key":"floor","value":"2"},{"key":"zone","value":"b"}])");
    EXPECT_EQ(body.at("ttlSeconds"), "600");
    // A set status is still sent as null, and links are always null.
    EXPECT_EQ(body.at("status"), "null");
    EXPECT_EQ(body.at("links"), "null");
}

TEST(Registrar, AServiceFailingALocalCheckDeletesAndSendsNothing)
{
    struct Case
    {
        char const* name;
        std::function<void(World&, ServiceEnrollment&)> spoil;
    };
    // Each case spoils one input or local file; the call must fail before any find, request or
    // service file.
    for (Case const &c : {
             Case{"owner not enrolled", [](World&, ServiceEnrollment&e) { e.ownerName.value = "owner-b"; }},
             Case{"owner record empty",
                  [](World&w, ServiceEnrollment&) { zvtest::writeFile(w.credentialsFile("owner-a"), ""); }},
             Case{"no datacenter id",
                  [](World&w, ServiceEnrollment&) { fs::remove(w.root() + "/KV/datacenterid.config"); }},
             Case{"no endpoint", [](World&, ServiceEnrollment&e) { e.endpointUrl.isSet = false; }},
             Case{"no namespace", [](World&, ServiceEnrollment&e) { e.serviceNamespace.isSet = false; }},
         }) {
        World world;
        world.storeCredentials("owner-a", "owner-id");
        world.communications->script().localServiceIds = {"svc-1"};
        ServiceEnrollment enrollment = printService();
        c.spoil(world, enrollment);
        EXPECT_NE(errorOf([&] { world.registrar().EnrollService(enrollment); }), "(no error)") << c.name;
        EXPECT_TRUE(world.communications->finds().empty()) << c.name;
        EXPECT_TRUE(world.communications->sent().empty()) << c.name;
        // Uses ownerName.value after spoiling, so the owner-b case looks for a file under owner-b.
        EXPECT_FALSE(clientcommstest::exists(world.serviceFile(enrollment.ownerName.value, "v1-print"))) << c.name;
    }
}

enum class Unenrol
{
    Client,
    Self,
    Service
};

// A name with no local record sends nothing and succeeds; a 404 counts as success; a refusal
// throws and keeps the local record, while success removes it. Clients succeed with 204 and
// services with 200; the self path has no id.
TEST(Registrar, UnenrolsWhatIsKnownLocallyAndKeepsItWhenTheServerRefuses)
{
    struct Case
    {
        char const* name;
        Unenrol operation;
        bool known;
        int status;
        std::vector<std::string> sent;
        bool fails;
    };
    std::vector<std::string> const none;
    std::vector<std::string> const client = {"v1-auth DELETE /v1/auth/clients/old-id"};
    std::vector<std::string> const self = {"v1-auth DELETE /v1/auth/clients"};
    std::vector<std::string> const service = {"v1-service DELETE /v1/services/services/svc-9"};
    for (Case const& c : {
             Case{"client unknown", Unenrol::Client, false, 204, none, false},
             Case{"client removed", Unenrol::Client, true, 204, client, false},
             Case{"client already gone", Unenrol::Client, true, 404, client, false},
             Case{"client refused", Unenrol::Client, true, 500, client, true},
             Case{"self removed", Unenrol::Self, true, 204, self, false},
             Case{"self already gone", Unenrol::Self, true, 404, self, false},
             Case{"self refused", Unenrol::Self, true, 403, self, true},
             Case{"service unknown", Unenrol::Service, false, 200, none, false},
             Case{"service removed", Unenrol::Service, true, 200, service, false},
             Case{"service already gone", Unenrol::Service, true, 404, service, false},
             Case{"service refused", Unenrol::Service, true, 500, service, true},
         }) {
        World world;
        // The record checked is the service file for services and the credentials file otherwise.
        std::string const record = c.operation == Unenrol::Service ? world.serviceFile("owner-a", "v1-print")
                                                                   : world.credentialsFile("client-a");
        if (c.known && c.operation == Unenrol::Service) {
            fs::create_directories(fs::path(record).parent_path());
            zvtest::writeFile(record, R"({"Version": "1.0", "Guid": "svc-9"})");
        } else if (c.known) {
            world.storeCredentials("client-a", "old-id");
        }
        // Every request gets the case's status with an empty body.
        world.communications->script().answer = [&c](SentRequest const&) {
            return discoverytest::Answer{c.status, "", {}};
        };
        Registrar registrar = world.registrar();
        std::string const error = errorOf([&] {
            if (c.operation == Unenrol::Client)
                registrar.UnenrollClient("client-a");
            else if (c.operation == Unenrol::Self)
                registrar.UnenrollClientSelf("client-a");
            else
                registrar.UnenrollService("owner-a", "v1-print");
        });
        EXPECT_EQ(error == "(no error)", !c.fails) << c.name << ": " << error;
        EXPECT_EQ(world.requests(), c.sent) << c.name;
        // The record should survive only when it existed and the server refused.
        EXPECT_EQ(clientcommstest::exists(record), c.known && c.fails) << c.name;
    }
}

// Every file under the root with its content.
std::map<std::string, std::string> filesUnder(std::string const& root)
{
    std::map<std::string, std::string> files;
    for (auto const& entry : fs::recursive_directory_iterator(root))
        files[entry.path().string()] = entry.is_regular_file() ? zvtest::readAll(entry.path().string()) : "<dir>";
    return files;
}

// Each bad name against each of the seven operations, each in a fresh World, must throw a message
// containing "name" before any find, request or file change.
TEST(Registrar, UnsafeNamesAreRefusedBeforeAnythingIsSentOrTouched)
{
    using Call = std::function<void(Registrar&, std::string const&)>;
    struct Operation
    {
        char const* name;
        Call call;
    };
    std::vector<Operation> const operations = {
        {"enrol client", [](Registrar& r, std::string const& n) { r.EnrollClient(clientNamed(n)); }},
        {"enrol service owner",
         [](Registrar& r, std::string const& n) {
             ServiceEnrollment e = printService();
             e.ownerName.value = n;
             r.EnrollService(e);
         }},
        {"enrol service name",
         [](Registrar& r, std::string const& n) {
             ServiceEnrollment e = printService();
             e.serviceName.value = n;
             r.EnrollService(e);
         }},
        {"unenrol self", [](Registrar& r, std::string const& n) { r.UnenrollClientSelf(n); }},
        {"unenrol client", [](Registrar& r, std::string const& n) { r.UnenrollClient(n); }},
        {"unenrol service owner", [](Registrar& r, std::string const& n) { r.UnenrollService(n, "v1-print"); }},
        {"unenrol service name", [](Registrar& r, std::string const& n) { r.UnenrollService("owner-a", n); }},
    };
    for (std::string const& name : {std::string(), std::string("a/b"), std::string(".."), std::string("x..y"),
                                    std::string("owner-a\0b", 9), std::string("../owner-a")}) {
        for (Operation const& operation : operations) {
            World world;
            world.storeCredentials("owner-a", "owner-id");
            world.communications->script().localServiceIds = {"svc-1"};
            fs::create_directories(fs::path(world.serviceFile("owner-a", "v1-print")).parent_path());
            zvtest::writeFile(world.serviceFile("owner-a", "v1-print"), R"({"Version": "1.0", "Guid": "svc-9"})");
            // Taken after the World is fully set up, so only the Registrar call can cause a
            // difference.
            auto const before = filesUnder(world.root());
            Registrar registrar = world.registrar();

            std::string const error = errorOf([&] { operation.call(registrar, name); });
            EXPECT_NE(error.find("name"), std::string::npos) << operation.name << " '" << name << "': " << error;
            EXPECT_TRUE(world.communications->sent().empty()) << operation.name << " '" << name << "'";
            EXPECT_TRUE(world.communications->finds().empty()) << operation.name << " '" << name << "'";
            EXPECT_EQ(filesUnder(world.root()), before) << operation.name << " '" << name << "'";
        }
    }
}

TEST(Registrar, AServiceRecordThatIsNotJsonStopsTheUnenrolment)
{
    World world;
    std::string const record = world.serviceFile("owner-a", "v1-print");
    fs::create_directories(fs::path(record).parent_path());
    zvtest::writeFile(record, "not json");
    // A service record that is not JSON makes unenrolment throw before any request, and the file
    // is kept.
    EXPECT_NE(errorOf([&] { world.registrar().UnenrollService("owner-a", "v1-print"); }), "(no error)");
    EXPECT_TRUE(world.communications->sent().empty());
    EXPECT_TRUE(clientcommstest::exists(record));
}

} // namespace
