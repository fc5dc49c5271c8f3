#!/usr/bin/env python3
"""Test peer: the security framework service as the client library calls it.

One process serves one scheme: plain HTTP, or HTTPS with --tls. Listens on
--host/--port (port 0: any free port, announced through the ready file) and
serves each connection in its own thread as HTTP/1.1 with keep-alive: every
answer carries Content-Length (204 answers, which have no body by
definition, excepted) and the connection stays open until the client closes
it, asks for "Connection: close", stays idle for --idle-timeout seconds or a
rule closes it.

HTTPS: the certificate is --cert/--key when given (say one that a test CA
signed, for the system-trust checks), otherwise a self-signed one made with
the openssl command for "localhost" and 127.0.0.1. The served certificate
is published as the base64 text of its DER form, one line, in --cert-out
(written before the ready file) and in the "listening" log record: that is
the text a client pins. With --new-cert-after N, connections after the Nth
are served another self-signed certificate over a new key (a server that
changed its certificate after a client fetched it). --subject gives the
self-signed certificate's subject in the openssl command's form, UTF-8
allowed (say a common name with bidi controls, or a 10 kB description,
which has no length bound): what a hostile server names itself. With --stall-handshake
the peer takes each connection and never answers its TLS handshake; with
--dribble-handshake SECONDS it answers the handshake one byte at a time,
SECONDS apart (a server that is never quiet long, yet never finishes).

Every path below is relative to --base-path (say "/sf"); a request outside
it is answered 404. What answers, after the rules (below):
  /echo and below (any method)   200, a JSON object of what arrived:
                                 "method", "target", "path", "headers"
                                 ([[name, value], ...] in order), "body"
  the directory (GET only, "Contract-Version" required)
    /services/services/nonsecure/name/NAME
    /services/services/secure/name/NAME
    /services/services/secure/name/NAME/parent-id/ID
    /services/services/secure/name/NAME/role/ROLE
    /services/services/secure/name/NAME/host/HOST/namespace/NS
    /services/service/secure/id/ID
      200 with a found-services record: "expiryTime" (now + --expiry),
      "maxStaleTime" (--max-stale), "local" and "remote" (the matching
      records, perhaps none), and "Cache-Control: " + --cache-control unless
      that is empty. Each path segment is percent-decoded on its own, so
      "a%2Fb%3Fc" names the service "a/b?c". The secure paths want a bearer
      token issued for the directory's own name (--directory-name, "ssds")
      or for "v1-service", the name under which clients know the directory
      from the bootstrap file until they have its own record.
  the token endpoint (POST only, "Contract-Version" required)
    /v1/auth/clients/servicetokens, /v1/auth/users/servicetokens
      Basic credentials of a --client ID:SECRET, Content-Type
      "application/x-www-form-urlencoded", body "grant_type=client_credentials
      &servicename=NAME" (each key once, nothing else); answered 200 with
      "token_type" "Bearer", "access_token", "expires_in" (--token-lifetime)
      and "scope" (the service name). Faults are OAuth2 error bodies
      ("error", "error_description", "error_uri"): 401 "invalid_client" for
      missing or wrong credentials, 400 "invalid_request" for a wrong body or
      content type, 400 "unsupported_grant_type".
      The clients path also takes the clients enrolled below (id and
      "clientSecretId"), the users path the --user entries; both take the
      --client entries.
  enrolment (bearer token for the service named, exact "Contract-Version")
    "v1-auth", contract version "1":
      POST   /v1/auth/locationawareclients        201; JSON object with
             non-empty "id" and "clientSecretId" (409 for a known id)
      PUT    /v1/auth/locationawareclients/ID     204 (404 unknown id)
      DELETE /v1/auth/clients                     204: the client the token
             was issued to (404 when gone, or for a user's token)
      DELETE /v1/auth/clients/ID                  204 (404 unknown id)
    "v1-service", contract version "1.0.0.0":
      POST   /v1/services/services                201; JSON object with
             non-empty "serviceId" and "serviceName" (409 for a known id);
             the service joins the directory ("serviceProps" become its
             "properties", a missing host name or namespace the defaults)
      PUT    /v1/services/services/ID/enrollment  201, JSON object
      PUT    /v1/services/services/ID/properties  201, JSON array of
             {"key", "value"}: the directory record's new properties
      PUT    /v1/services/services/ID/clientId    204, "application/text"
      DELETE /v1/services/services/ID             200 (404 unknown id)
    JSON bodies want "Content-Type: application/json" (else 415); a body
    that is not what the path wants is 400. Path segments are
    percent-decoded before they are compared with ids.
  the datacenter list (GET only, contract version "1", bearer token for
    "v1-ddbmanagement")
    /v1/ddb/datacenters                           200, [{"id", "name"}, ...]
      of the --datacenter ID:NAME entries (default "dc-1:default")
Bearer tokens: no token, an unknown or an expired one is 401 (with
"WWW-Authenticate: Bearer"), a token issued for another service 403.
Anything else is 404; a wrong method 405. Error bodies are JSON.

Directory records (--directory FILE, JSON: {"services": [RECORD, ...]}): a
RECORD holds the fields of a service record ("serviceHostname",
"serviceNamespace", "id", "serviceName", "endpointUrl", "endpointCert",
"properties": [{"key", "value"}]) and, for the peer only, "dc" ("local", the
default, or "remote"), "parentId" and "role". Missing fields default to the
peer itself: its host, namespace "default", an id derived from the name and
the record's place, "endpointUrl" "{self}", "endpointCert" "{cert}", no
properties. In every text "{self}" becomes the peer's own URL (scheme, host,
port and base path), "{port}" its port and "{cert}" its published
certificate (empty over plain HTTP). Without the option the directory
holds "ssds", "aa", "v1-auth" and "v1-service" at the peer itself, the "aa"
record with the property "AaSigningCert" = the peer's certificate.

Rules (--script FILE, JSON: {"rules": [RULE, ...]}, or just the list): the
first rule that matches a request, and has uses left, acts on it:
  "path"        the path after the base path, query excluded (required)
  "prefix"      true: the path only has to start with "path"
  "method"      only requests of this method
  "times"       uses of the rule (default: no limit)
  "delay"       seconds to wait before acting
  "drop"        true: close the connection without an answer
  "silent"      true: never answer; close once the client does
  "require_token"  a service name: the bearer token must be issued for it
  "status"      answer at once with this status, "body" (text) or "json"
                (any JSON value), "headers" ([[name, value], ...])
  "repeat"      with "body": the body is that text this many times (a
                large answer without a large script)
  "headers"     without "status": added to the service's own answer
  "server"      the "Server" field of this answer ("" for none)
  "close"       true: "Connection: close" and the connection ends
A rule without "status", "drop" or "silent" lets the service answer after
its delay and token check.

Request log (--log), one JSON object a line, flushed at once:
  {"event": "listening", "port": N, "scheme": S, "base_path": B,
   "certificate": base64 DER or ""}
  {"event": "connected", "connection": C}
  {"event": "handshake", "connection": C, "version": V}
  {"event": "handshake_failed", "connection": C, "reason": R}
  {"event": "handshake_dribbled", "connection": C, "end": "finished", "the
   client left" or the error, "sent": bytes sent}
  {"event": "request", "connection": C, "method": M, "target": T,
   "path": P (after the base path), "version": V, "headers": [[name,
   value], ...], "body": text, "body_length": N, "bearer": "absent" |
   "unknown" | "expired" | "valid"} + "token_service" when known
  {"event": "token", "connection": C, "mode": "clients" | "users",
   "client": ID, "service": NAME, "access_token": T, "expires_in": N}
  {"event": "registry", "connection": C, "action": "enrol_client" |
   "update_client" | "delete_client" | "enrol_service" | "update_service"
   | "delete_service", "id": ID} once an enrolment request changed the
   registry (+ "part": "enrollment" | "properties" | "clientId" for
   "update_service")
  {"event": "answered", "connection": C, "status": S, "bytes": N}
  {"event": "dropped", "connection": C} / {"event": "silent", ...}
  {"event": "closed", "connection": C}

Standard library and the openssl command; shares no code with the programs
under test.
"""

import argparse
import base64
import binascii
import http.server
import itertools
import json
import os
import secrets
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peerkit  # noqa: E402  (what every peer shares)

MAX_BODY = 16 * 1024 * 1024
SILENT_LIMIT = 300.0
HANDSHAKE_TIMEOUT = 30.0
FORM_TYPE = "application/x-www-form-urlencoded"
TOKEN_PATHS = {"/v1/auth/clients/servicetokens": "clients", "/v1/auth/users/servicetokens": "users"}
JSON_TYPE = "application/json"
TEXT_TYPE = "application/text"
AUTH_SERVICE, SERVICE_SERVICE, DDB_SERVICE = "v1-auth", "v1-service", "v1-ddbmanagement"
RECORD_FIELDS = ("serviceHostname", "serviceNamespace", "id", "serviceName", "endpointUrl",
                 "endpointCert", "properties")


class Answer(Exception):
    """Ends the handling of a request with this status and JSON body."""

    def __init__(self, status, body, headers=()):
        super().__init__(status)
        self.status, self.body, self.headers = status, body, list(headers)


def oauth_error(status, error, description, headers=()):
    return Answer(status, {"error": error, "error_description": description, "error_uri": ""}, headers)


# -- certificate --------------------------------------------------------------

def make_self_signed(folder, subject="/CN=localhost"):
    """(certificate, key) paths of a new self-signed certificate for
    localhost and 127.0.0.1, of that subject."""
    cert, key = os.path.join(folder, "peer.pem"), os.path.join(folder, "peer.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "30", "-utf8", "-subj", subject,
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def published_certificate(cert_path):
    """The base64 text of the certificate's DER form."""
    with open(cert_path, encoding="ascii") as source:
        return base64.b64encode(ssl.PEM_cert_to_DER_cert(source.read())).decode("ascii")


def write_whole(path, text):
    partial = path + ".partial"
    with open(partial, "w", encoding="ascii") as out:
        out.write(text + "\n")
    os.rename(partial, path)


# -- tokens -------------------------------------------------------------------

class Tokens:
    """Bearer tokens issued by the token endpoint, with their service and
    expiry."""

    def __init__(self, lifetime):
        self.lifetime = lifetime
        self._issued = {}
        self._lock = threading.Lock()

    def issue(self, service, client):
        token = secrets.token_urlsafe(32)
        with self._lock:
            self._issued[token] = (service, time.time() + self.lifetime, client)
        return token

    def client_of(self, authorization):
        """Who the bearer token was issued to: (mode, id), or None."""
        _, _, token = (authorization or "").partition(" ")
        with self._lock:
            issued = self._issued.get(token.strip())
        return None if issued is None else issued[2]

    def state(self, authorization):
        """("absent" | "unknown" | "expired" | "valid", service or None)."""
        scheme, _, token = (authorization or "").partition(" ")
        if scheme.lower() != "bearer" or not token.strip():
            return "absent", None
        with self._lock:
            issued = self._issued.get(token.strip())
        if issued is None:
            return "unknown", None
        service, expiry, _ = issued
        return ("valid" if time.time() < expiry else "expired"), service

    @staticmethod
    def require(state, service, *wanted):
        """Answers 401 or 403 unless the token is valid for wanted."""
        if state != "valid":
            raise Answer(401, {"error": "invalid_token", "error_description": "token " + state},
                         [["WWW-Authenticate", 'Bearer error="invalid_token"']])
        if service not in wanted:
            raise Answer(403, {"error": "insufficient_scope", "error_description": "token for another service"})


def basic_client(authorization, clients):
    """The client id of valid Basic credentials, else a 401 answer."""
    scheme, _, encoded = (authorization or "").partition(" ")
    challenge = [["WWW-Authenticate", 'Basic realm="aa"']]
    if scheme.lower() != "basic":
        raise oauth_error(401, "invalid_client", "Basic credentials required", challenge)
    try:
        decoded = base64.b64decode(encoded.strip(), validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError):
        raise oauth_error(401, "invalid_client", "credentials are not base64", challenge)
    client, colon, secret = decoded.partition(":")
    if not colon or clients.get(client) is None or not secrets.compare_digest(clients[client], secret):
        raise oauth_error(401, "invalid_client", "unknown client or wrong secret", challenge)
    return client


def grant_service(content_type, body):
    """The service name of a client-credentials form body."""
    if (content_type or "").split(";")[0].strip().lower() != FORM_TYPE:
        raise oauth_error(400, "invalid_request", "the body must be " + FORM_TYPE)
    try:
        fields = urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True, strict_parsing=True)
    except (UnicodeDecodeError, ValueError):
        raise oauth_error(400, "invalid_request", "the body is not a form")
    if sorted(fields) != ["grant_type", "servicename"] or any(len(v) != 1 for v in fields.values()):
        raise oauth_error(400, "invalid_request", "want grant_type and servicename, once each")
    if fields["grant_type"][0] != "client_credentials":
        raise oauth_error(400, "unsupported_grant_type", "only client_credentials")
    if not fields["servicename"][0]:
        raise oauth_error(400, "invalid_request", "empty servicename")
    return fields["servicename"][0]


# -- directory ----------------------------------------------------------------

def complete_record(record, index, host, port, url, cert):
    """A directory record with the peer's defaults filled in and its
    placeholders replaced."""
    name = record.get("serviceName", "")
    full = {"serviceHostname": host, "serviceNamespace": "default",
            "id": str(uuid.uuid5(uuid.NAMESPACE_URL, "%s/%d" % (name, index))),
            "serviceName": name, "endpointUrl": "{self}", "endpointCert": "{cert}", "properties": [],
            "dc": "local"}
    full.update(record)
    text = json.dumps(full).replace("{self}", url).replace("{port}", str(port)).replace("{cert}", cert)
    return json.loads(text)


def default_records(cert):
    return [{"serviceName": "ssds"},
            {"serviceName": "aa", "properties": [{"key": "AaSigningCert", "value": cert}]},
            {"serviceName": AUTH_SERVICE}, {"serviceName": SERVICE_SERVICE}]


def qualifier(rest):
    """A predicate for what follows the name in a secure name path, or
    None when it is not one of the directory's forms."""
    if not rest:
        return lambda record: True
    if len(rest) == 2 and rest[0] == "parent-id":
        return lambda record: record.get("parentId") == rest[1]
    if len(rest) == 2 and rest[0] == "role":
        return lambda record: record.get("role") == rest[1]
    if len(rest) == 4 and rest[0] == "host" and rest[2] == "namespace":
        return lambda record: (record["serviceHostname"], record["serviceNamespace"]) == (rest[1], rest[3])
    return None


def directory_filter(segments):
    """(secure, predicate over records) for a directory path's decoded
    segments after "services"; None when the path is not the directory's."""
    if len(segments) == 4 and segments[:3] == ["service", "secure", "id"]:
        return True, lambda record: record["id"] == segments[3]
    if len(segments) < 4 or segments[0] != "services" or segments[2] != "name":
        return None
    name = segments[3]
    if segments[1] == "nonsecure" and len(segments) == 4:
        return False, lambda record: record["serviceName"] == name
    check = qualifier(segments[4:]) if segments[1] == "secure" else None
    if check is None:
        return None
    return True, lambda record: record["serviceName"] == name and check(record)


class Directory:
    def __init__(self, records, options):
        self.records = records
        self._lock = threading.Lock()
        self.expiry = options.expiry
        self.max_stale = options.max_stale
        self.cache_control = options.cache_control
        self.name = options.directory_name

    def answer(self, path, bearer):
        """The answer to a directory path (raw, not yet decoded)."""
        segments = [urllib.parse.unquote(part) for part in path.split("/")[1:]]
        found = directory_filter(segments[1:]) if segments[:1] == ["services"] else None
        if found is None:
            raise Answer(404, {"error": "not_found", "error_description": "no such directory path"})
        secure, matches = found
        if secure:
            Tokens.require(*bearer, self.name, SERVICE_SERVICE)
        with self._lock:
            chosen = [record for record in self.records if matches(record)]
        body = {"expiryTime": int(time.time()) + self.expiry, "maxStaleTime": self.max_stale,
                "local": [public(r) for r in chosen if r.get("dc", "local") == "local"],
                "remote": [public(r) for r in chosen if r.get("dc", "local") != "local"]}
        headers = [["Cache-Control", self.cache_control]] if self.cache_control else []
        return 200, body, headers


    def add(self, record):
        """False when a record of that id is there already."""
        with self._lock:
            if any(known["id"] == record["id"] for known in self.records):
                return False
            self.records.append(record)
            return True

    def change(self, service_id, change):
        """Applies change to the record of that id; False when unknown."""
        with self._lock:
            for record in self.records:
                if record["id"] == service_id:
                    change(record)
                    return True
        return False

    def remove(self, service_id):
        with self._lock:
            kept = [record for record in self.records if record["id"] != service_id]
            removed = len(kept) != len(self.records)
            self.records[:] = kept
        return removed


def public(record):
    return {name: record[name] for name in RECORD_FIELDS}


# -- enrolment ----------------------------------------------------------------

def json_body(content_type, body, kind):
    """The JSON value of an enrolment body, which must be of kind (dict or
    list)."""
    if (content_type or "").split(";")[0].strip().lower() != JSON_TYPE:
        raise Answer(415, {"error": "unsupported_media_type", "error_description": "want " + JSON_TYPE})
    try:
        value = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise Answer(400, {"error": "invalid_request", "error_description": "the body is not JSON"})
    if not isinstance(value, kind):
        raise Answer(400, {"error": "invalid_request", "error_description": "unexpected JSON value"})
    return value


def required_text(record, *names):
    for name in names:
        if not isinstance(record.get(name), str) or not record[name]:
            raise Answer(400, {"error": "invalid_request", "error_description": name + " is required"})


def not_found(what):
    return Answer(404, {"error": "not_found", "error_description": "no such " + what})


def service_record(body, host):
    """The directory record of an enrolled service."""
    props = body.get("serviceProps") or []
    return {"serviceHostname": body.get("serviceHostname") or host,
            "serviceNamespace": body.get("serviceNamespace") or "default", "id": body["serviceId"],
            "serviceName": body["serviceName"], "endpointUrl": body.get("endpointUrl") or "",
            "endpointCert": body.get("endpointCert") or "", "properties": properties(props), "dc": "local"}


def properties(items):
    if not isinstance(items, list) or not all(isinstance(item, dict) for item in items):
        raise Answer(400, {"error": "invalid_request", "error_description": "properties must be objects"})
    return [{"key": item.get("key"), "value": item.get("value")} for item in items]


class Registry:
    """Clients and services enrolled through the REST operations. Enrolled
    clients may take client tokens; enrolled services join the directory."""

    # (method, path shape, service the token is for, contract version,
    # handler name); "*" in a shape matches one segment, an id.
    ROUTES = [
        ("POST", ("v1", "auth", "locationawareclients"), AUTH_SERVICE, "1", "enrol_client"),
        ("PUT", ("v1", "auth", "locationawareclients", "*"), AUTH_SERVICE, "1", "update_client"),
        ("DELETE", ("v1", "auth", "clients"), AUTH_SERVICE, "1", "delete_self"),
        ("DELETE", ("v1", "auth", "clients", "*"), AUTH_SERVICE, "1", "delete_client"),
        ("POST", ("v1", "services", "services"), SERVICE_SERVICE, "1.0.0.0", "enrol_service"),
        ("PUT", ("v1", "services", "services", "*", "enrollment"), SERVICE_SERVICE, "1.0.0.0", "update_enrollment"),
        ("PUT", ("v1", "services", "services", "*", "properties"), SERVICE_SERVICE, "1.0.0.0", "update_properties"),
        ("PUT", ("v1", "services", "services", "*", "clientId"), SERVICE_SERVICE, "1.0.0.0", "update_client_id"),
        ("DELETE", ("v1", "services", "services", "*"), SERVICE_SERVICE, "1.0.0.0", "delete_service"),
        ("GET", ("v1", "ddb", "datacenters"), DDB_SERVICE, "1", "list_datacenters"),
    ]

    def __init__(self, options, directory, tokens, log):
        self.options, self.directory, self.tokens, self.log = options, directory, tokens, log
        self.fixed = dict(entry.split(":", 1) for entry in options.client)
        self.users = dict(entry.split(":", 1) for entry in options.user)
        self.datacenters = [dict(zip(("id", "name"), entry.split(":", 1))) for entry in options.datacenter]
        self.enrolled = {}
        self._lock = threading.Lock()

    def credentials(self, mode):
        """Who may take tokens at the clients or the users path."""
        with self._lock:
            extra = dict(self.enrolled) if mode == "clients" else self.users
        return {**self.fixed, **extra}

    @classmethod
    def route(cls, method, segments):
        """(route, ids) for a path's decoded segments, None when no route
        has that shape; a route of another method raises 405."""
        allowed = []
        for route in cls.ROUTES:
            shape = route[1]
            if len(shape) == len(segments) and all(s in ("*", g) for s, g in zip(shape, segments)):
                if route[0] == method:
                    return route, [g for s, g in zip(shape, segments) if s == "*"]
                allowed.append(route[0])
        if allowed:
            raise oauth_error(405, "invalid_request", "method not allowed", [["Allow", ", ".join(allowed)]])
        return None

    def answer(self, request, path, body, bearer):
        """(status, payload, headers) of an enrolment path, None when the
        path is not one."""
        found = self.route(request.command, [urllib.parse.unquote(part) for part in path.split("/")[1:]])
        if found is None:
            return None
        (_, _, service, version, handler), ids = found
        if request.headers.get("Contract-Version") != version:
            raise oauth_error(400, "invalid_request", "want Contract-Version " + version)
        Tokens.require(*bearer, service)
        return getattr(self, handler)(request, body, *ids)

    def note(self, request, action, ident, **extra):
        self.log.write(event="registry", connection=request.number, action=action, id=ident, **extra)

    # -- clients

    def enrol_client(self, request, body):
        client = json_body(request.headers.get("Content-Type"), body, dict)
        required_text(client, "id", "clientSecretId")
        with self._lock:
            if client["id"] in self.enrolled:
                raise Answer(409, {"error": "conflict", "error_description": "client id taken"})
            self.enrolled[client["id"]] = client["clientSecretId"]
        self.note(request, "enrol_client", client["id"])
        return 201, {"id": client["id"]}, []

    def update_client(self, request, body, ident):
        json_body(request.headers.get("Content-Type"), body, dict)
        with self._lock:
            known = ident in self.enrolled
        if not known:
            raise not_found("client")
        self.note(request, "update_client", ident)
        return 204, "", []

    def delete_self(self, request, body):
        owner = self.tokens.client_of(request.headers.get("Authorization"))
        if owner is None or owner[0] != "clients":
            raise not_found("client")
        return self.delete_client(request, body, owner[1])

    def delete_client(self, request, _body, ident):
        with self._lock:
            known = self.enrolled.pop(ident, None) is not None
        if not known:
            raise not_found("client")
        self.note(request, "delete_client", ident)
        return 204, "", []

    # -- services

    def enrol_service(self, request, body):
        enrolment = json_body(request.headers.get("Content-Type"), body, dict)
        required_text(enrolment, "serviceId", "serviceName")
        record = service_record(enrolment, self.options.host)
        if not self.directory.add(record):
            raise Answer(409, {"error": "conflict", "error_description": "service id taken"})
        self.note(request, "enrol_service", record["id"])
        return 201, public(record), []

    def update_enrollment(self, request, body, ident):
        json_body(request.headers.get("Content-Type"), body, dict)
        return self.update_service(request, ident, "enrollment", lambda record: None, 201)

    def update_properties(self, request, body, ident):
        props = properties(json_body(request.headers.get("Content-Type"), body, list))
        return self.update_service(request, ident, "properties", lambda record: record.update(properties=props), 201)

    def update_client_id(self, request, body, ident):
        if (request.headers.get("Content-Type") or "").split(";")[0].strip().lower() != TEXT_TYPE:
            raise Answer(415, {"error": "unsupported_media_type", "error_description": "want " + TEXT_TYPE})
        client = body.decode("utf-8", "replace")
        return self.update_service(request, ident, "clientId", lambda record: record.update(clientId=client), 204)

    def update_service(self, request, ident, part, change, status):
        if not self.directory.change(ident, change):
            raise not_found("service")
        self.note(request, "update_service", ident, part=part)
        return status, "", []

    def delete_service(self, request, _body, ident):
        if not self.directory.remove(ident):
            raise not_found("service")
        self.note(request, "delete_service", ident)
        return 200, "", []

    # -- datacenters

    def list_datacenters(self, _request, _body):
        return 200, self.datacenters, []


# -- rules --------------------------------------------------------------------

class Rules:
    def __init__(self, rules):
        self._rules = [dict(rule) for rule in rules]
        self._lock = threading.Lock()

    def take(self, method, path):
        """The first matching rule with uses left (one use taken), or {}."""
        with self._lock:
            for rule in self._rules:
                if not self._matches(rule, method, path) or rule.get("times", 1) <= 0:
                    continue
                if "times" in rule:
                    rule["times"] -= 1
                return rule
        return {}

    @staticmethod
    def _matches(rule, method, path):
        if rule.get("method", method) != method:
            return False
        return path.startswith(rule["path"]) if rule.get("prefix") else path == rule["path"]


# -- serving ------------------------------------------------------------------

class Peer:
    def __init__(self, options, log, contexts, records, rules):
        self.options = options
        self.log = log
        self.context, self.later_context = contexts
        self.base = options.base_path.rstrip("/")
        self.tokens = Tokens(options.token_lifetime)
        self.directory = Directory(records, options)
        self.registry = Registry(options, self.directory, self.tokens, log)
        self.rules = rules

    def serve(self, conn, number):
        self.log.write(event="connected", connection=number)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            conn = self._secure(conn, number)
            if conn is not None:
                Handler(conn, number, self)
        except OSError:
            pass
        finally:
            if conn is not None:
                conn.close()
            self.log.write(event="closed", connection=number)

    def _secure(self, conn, number):
        """The connection, inside TLS when serving HTTPS; None when the
        handshake fails (the client's pin refused us, say)."""
        if self.context is None:
            return conn
        if self.options.stall_handshake:
            return self._stall(conn, number)
        if self.options.dribble_handshake is not None:
            return self._dribble(conn, number)
        context = self.context
        if self.later_context is not None and number > self.options.new_cert_after:
            context = self.later_context
        conn.settimeout(HANDSHAKE_TIMEOUT)
        try:
            secured = context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.log.write(event="handshake_failed", connection=number, reason=str(error))
            conn.close()
            return None
        self.log.write(event="handshake", connection=number, version=secured.version())
        return secured

    def _stall(self, conn, number):
        """Takes what the client sends and answers nothing, until it
        closes: a handshake that never ends."""
        conn.settimeout(None)
        while conn.recv(4096):
            pass
        self.log.write(event="handshake_failed", connection=number, reason="stalled")
        conn.close()
        return None

    def _dribble(self, conn, number):
        """Runs the handshake through memory and sends each byte of the
        server's side on its own, options.dribble_handshake seconds apart,
        until the handshake is done or the client leaves; serves nothing after."""
        incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = self.context.wrap_bio(incoming, outgoing, server_side=True)
        conn.settimeout(None)
        sent, end = 0, "the client left"
        try:
            while True:
                try:
                    tls.do_handshake()
                    done = True
                except ssl.SSLWantReadError:
                    done = False
                for byte in outgoing.read():
                    conn.sendall(bytes([byte]))
                    sent += 1
                    time.sleep(self.options.dribble_handshake)
                if done:
                    end = "finished"
                    break
                received = conn.recv(4096)
                if not received:
                    break
                incoming.write(received)
        except (ssl.SSLError, OSError) as error:
            end = str(error)
        self.log.write(event="handshake_dribbled", connection=number, end=end, sent=sent)
        conn.close()
        return None

    def relative(self, path):
        """The path after the base path, or None when outside it."""
        if not self.base:
            return path
        if path == self.base or path.startswith(self.base + "/"):
            return path[len(self.base):] or "/"
        return None


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def __init__(self, conn, number, peer):
        self.number, self.peer = number, peer
        self.timeout = peer.options.idle_timeout
        super().__init__(conn, ("", 0), None)

    def log_message(self, *_):
        pass

    def handle_one_request(self):
        self.rule = {}
        super().handle_one_request()

    # -- one request

    def dispatch(self):
        body = self.read_body()
        target_path = urllib.parse.urlsplit(self.path).path
        path = self.peer.relative(target_path)
        bearer = self.peer.tokens.state(self.headers.get("Authorization"))
        self.log_request_record(path, body, bearer)
        self.rule = self.peer.rules.take(self.command, path) if path is not None else {}
        peerkit.pause(float(self.rule.get("delay", 0)))
        if self.rule.get("drop"):
            return self.drop()
        if self.rule.get("silent"):
            return self.stay_silent()
        try:
            status, payload, headers = self.answer(path, body, bearer)
        except Answer as answer:
            status, payload, headers = answer.status, answer.body, answer.headers
        self.send(status, payload, headers + self.rule.get("headers", []))

    def answer(self, path, body, bearer):
        if path is None:
            raise Answer(404, {"error": "not_found", "error_description": "outside the base path"})
        if "require_token" in self.rule:
            Tokens.require(*bearer, self.rule["require_token"])
        if "status" in self.rule:
            return self.scripted()
        if path == "/echo" or path.startswith("/echo/"):
            return 200, self.echo(path, body), []
        if path in TOKEN_PATHS:
            return self.token(TOKEN_PATHS[path], body)
        if path.startswith("/services/"):
            self.want("GET")
            return self.peer.directory.answer(path, bearer)
        enrolment = self.peer.registry.answer(self, path, body, bearer)
        if enrolment is not None:
            return enrolment
        raise Answer(404, {"error": "not_found", "error_description": "no such path"})

    def scripted(self):
        rule = self.rule
        payload = rule["json"] if "json" in rule else rule.get("body", "") * int(rule.get("repeat", 1))
        return int(rule["status"]), payload, []

    def echo(self, path, body):
        return {"method": self.command, "target": self.path, "path": path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": body.decode("utf-8", "backslashreplace")}

    def token(self, mode, body):
        self.want("POST")
        client = basic_client(self.headers.get("Authorization"), self.peer.registry.credentials(mode))
        service = grant_service(self.headers.get("Content-Type"), body)
        access = self.peer.tokens.issue(service, (mode, client))
        lifetime = self.peer.tokens.lifetime
        self.peer.log.write(event="token", connection=self.number, mode=mode, client=client, service=service,
                            access_token=access, expires_in=lifetime)
        return 200, {"token_type": "Bearer", "access_token": access, "expires_in": lifetime,
                     "scope": service}, [["Cache-Control", "no-store"]]

    def want(self, method):
        if self.headers.get("Contract-Version") is None:
            raise oauth_error(400, "invalid_request", "no Contract-Version")
        if self.command != method:
            raise oauth_error(405, "invalid_request", "method not allowed", [["Allow", method]])

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = dispatch

    # -- reading

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            return self.read_chunked()
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        if not length.strip().isdigit() or int(length) > MAX_BODY:
            self.close_connection = True
            raise ConnectionError("bad Content-Length")
        return self.rfile.read(int(length))

    def read_chunked(self):
        body = b""
        while True:
            try:
                size = int(self.rfile.readline(1024).split(b";")[0].strip(), 16)
            except ValueError:
                raise ConnectionError("bad chunk size")
            if size == 0:
                while self.rfile.readline(65537).strip():
                    pass
                return body
            if len(body) + size > MAX_BODY:
                raise ConnectionError("chunked body too large")
            body += self.rfile.read(size)
            self.rfile.readline(3)

    def log_request_record(self, path, body, bearer):
        state, service = bearer
        record = {"event": "request", "connection": self.number, "method": self.command,
                  "target": self.path, "path": path, "version": self.request_version,
                  "headers": [[name, value] for name, value in self.headers.items()],
                  "body": body.decode("utf-8", "backslashreplace"), "body_length": len(body),
                  "bearer": state}
        if service is not None:
            record["token_service"] = service
        self.peer.log.write(**record)

    # -- answering

    def send(self, status, payload, headers):
        data = payload.encode("utf-8") if isinstance(payload, str) else json.dumps(payload).encode("utf-8")
        if status == 204:
            data = b""
        self.send_response_only(status)
        server = self.rule.get("server", self.peer.options.server)
        fields = ([["Server", server]] if server else []) + headers
        if data and not any(name.lower() == "content-type" for name, _ in fields):
            fields.append(["Content-Type", "text/plain" if isinstance(payload, str) else "application/json"])
        if status != 204:
            fields.append(["Content-Length", str(len(data))])
        if self.rule.get("close"):
            fields.append(["Connection", "close"])
        for name, value in fields:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
        self.peer.log.write(event="answered", connection=self.number, status=status, bytes=len(data))

    def drop(self):
        self.peer.log.write(event="dropped", connection=self.number)
        self.close_connection = True

    def stay_silent(self):
        """Answers nothing and keeps the connection until the client ends it."""
        self.peer.log.write(event="silent", connection=self.number)
        self.connection.settimeout(SILENT_LIMIT)
        try:
            while self.connection.recv(65536):
                pass
        except OSError:
            pass
        self.close_connection = True


# -- start --------------------------------------------------------------------

def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def tls_context(options, folder):
    """The server context and the published certificate."""
    cert, key = (options.cert, options.key) if options.cert else make_self_signed(folder, options.subject)
    return server_context(cert, key), published_certificate(cert)


def later_context(options, folder):
    """The context of the connections after --new-cert-after, or None."""
    if not options.tls or options.new_cert_after is None:
        return None
    later = os.path.join(folder, "later")
    os.mkdir(later)
    return server_context(*make_self_signed(later))


def load_records(options, port, url, cert):
    if options.directory:
        with open(options.directory, encoding="utf-8") as source:
            records = json.load(source)["services"]
    else:
        records = default_records(cert)
    return [complete_record(record, index, options.host, port, url, cert) for index, record in enumerate(records)]


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter, epilog=__doc__)
    peerkit.add_common_arguments(parser, port=0, script=True)
    parser.add_argument("--tls", action="store_true", help="serve HTTPS")
    parser.add_argument("--cert", help="certificate (PEM) to serve instead of a self-signed one")
    parser.add_argument("--key", help="its private key (PEM)")
    parser.add_argument("--cert-out", help="file that receives the served certificate, base64 DER")
    parser.add_argument("--new-cert-after", type=int,
                        help="serve another certificate over a new key after this many connections")
    parser.add_argument("--subject", default="/CN=localhost", help="subject of the self-signed certificate")
    parser.add_argument("--stall-handshake", action="store_true", help="never answer a TLS handshake")
    parser.add_argument("--dribble-handshake", type=float, metavar="SECONDS",
                        help="answer a TLS handshake a byte at a time, SECONDS apart")
    parser.add_argument("--base-path", default="", help="path in front of every service path")
    parser.add_argument("--server", default="sf-peer/1", help='"Server" field of every answer ("" for none)')
    parser.add_argument("--idle-timeout", type=float, default=60.0, help="seconds before an idle connection ends")
    parser.add_argument("--client", action="append", default=[], help="ID:SECRET of a client (repeatable)")
    parser.add_argument("--user", action="append", default=[], help="ID:SECRET of a user (repeatable)")
    parser.add_argument("--datacenter", action="append", default=[],
                        help="ID:NAME of a listed datacenter (repeatable; default dc-1:default)")
    parser.add_argument("--token-lifetime", type=int, default=3600, help='"expires_in" of issued tokens')
    parser.add_argument("--directory", help="directory records (JSON)")
    parser.add_argument("--directory-name", default="ssds", help="service name the secure paths want tokens for")
    parser.add_argument("--expiry", type=int, default=300, help='"expiryTime" of answers: now + this')
    parser.add_argument("--max-stale", type=int, default=604500, help='"maxStaleTime" of answers')
    parser.add_argument("--cache-control", default="max-age=300, stale-while-revalidate=604500")
    options = parser.parse_args(argv)
    options.datacenter = options.datacenter or ["dc-1:default"]
    return options


def start(options, folder, log):
    """(listener, peer) once everything the peer serves is in place."""
    context, certificate = tls_context(options, folder) if options.tls else (None, "")
    listener = socket.create_server((options.host, options.port), backlog=64)
    port = listener.getsockname()[1]
    url = "%s://%s:%d%s" % ("https" if options.tls else "http", options.host, port, options.base_path.rstrip("/"))
    records = load_records(options, port, url, certificate)
    peer = Peer(options, log, (context, later_context(options, folder)), records,
                Rules(script_rules(options.script)))
    if options.cert_out:
        write_whole(options.cert_out, certificate)
    log.write(event="listening", port=port, scheme="https" if options.tls else "http",
              base_path=peer.base, certificate=certificate)
    return listener, peer


def script_rules(path):
    script = peerkit.load_script(path)
    return script.get("rules", []) if isinstance(script, dict) else script


def main(argv):
    options = parse_arguments(argv)
    log = peerkit.RequestLog(options.log)
    peerkit.exit_on_sigterm()
    with tempfile.TemporaryDirectory() as folder:
        listener, peer = start(options, folder, log)
        peerkit.announce(listener.getsockname()[1], options.ready_file)
        for number in itertools.count(1):
            conn, _ = listener.accept()
            peerkit.serve_in_thread(peer.serve, conn, number)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
