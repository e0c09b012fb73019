#pragma once
// PostgreSQL storage over libpq: a pool of connections with prepared statements, the same
// schema as SQLite and versioned migrations guarded by an advisory lock, so several server
// processes may start against one database at once.

#include "lib/storage.h"

namespace cagebreak::server {

std::unique_ptr<Storage> OpenPostgresStorage(const std::string& url, const StorageOptions& options, std::string* error);

} // namespace cagebreak::server
