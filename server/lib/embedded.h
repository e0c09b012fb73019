#pragma once
// The back-end inside another process (the game started without --backend): the same
// server code on 127.0.0.1 with an ephemeral port and a SQLite file.
//
//   EmbeddedOptions o;
//   o.sqlitePath = dataDir + "/backend.sqlite";
//   o.titleDataFile = "content/title_data.json";
//   std::string error;
//   auto server = EmbeddedServer::Start(o, &error);   // null on failure, `error` says why
//   client.SetBaseUrl(server->BaseUrl());             // "http://127.0.0.1:PORT"
//   ...
//   server->Stop();                                   // also done by the destructor
//
// Start seeds the title's data from `titleDataFile` only when the title has none yet, so
// data changed later by an admin command is kept. A missing seed file is logged and the
// server starts without title data.

#include <memory>
#include <string>

namespace cagebreak::server {

struct EmbeddedOptions {
    std::string sqlitePath;          // required; created when missing
    std::string titleId = "default"; // the title whose data is seeded
    std::string titleDataFile;       // JSON object of key -> text; empty: no seeding
    int threads = 8;                 // HTTP threads (one per open connection)
    bool accessLog = false;          // request lines in the game's log
};

class EmbeddedServer {
public:
    static std::unique_ptr<EmbeddedServer> Start(const EmbeddedOptions& options, std::string* error = nullptr);
    ~EmbeddedServer();
    EmbeddedServer(const EmbeddedServer&) = delete;
    EmbeddedServer& operator=(const EmbeddedServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string BaseUrl() const;
    int Port() const;
    // Stops serving, joins every thread and closes the database. Idempotent.
    void Stop();

private:
    struct Parts;
    explicit EmbeddedServer(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

} // namespace cagebreak::server
