#include "lib/storage.h"

#include "lib/pg_storage.h"
#include "lib/sqlite_storage.h"

namespace cagebreak::server {

std::unique_ptr<Storage> OpenStorage(const std::string& url, const StorageOptions& options, std::string* error) {
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return OpenPostgresStorage(url, options, error);
    }
    std::string path = url.rfind("sqlite:", 0) == 0 ? url.substr(7) : url;
    if (path.empty()) {
        if (error) {
            *error = "empty SQLite path";
        }
        return nullptr;
    }
    return OpenSqliteStorage(path, options, error);
}

std::string RedactDatabaseUrl(const std::string& url) {
    // scheme://user:password@host/... -> scheme://user:***@host/...
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    size_t at = url.find('@', scheme + 3);
    size_t slash = url.find('/', scheme + 3);
    if (at == std::string::npos || (slash != std::string::npos && slash < at)) {
        return url.substr(0, url.find('?'));
    }
    size_t colon = url.find(':', scheme + 3);
    std::string out = url;
    if (colon != std::string::npos && colon < at) {
        out = url.substr(0, colon + 1) + "***" + url.substr(at);
    }
    // Query parameters may carry a password too.
    return out.substr(0, out.find('?'));
}

} // namespace cagebreak::server
