#pragma once
// SQLite storage: WAL with synchronous=FULL, a pool of read connections and one writer
// thread that groups concurrent writes into one transaction and one sync (group commit).

#include "lib/storage.h"

namespace cagebreak::server {

std::unique_ptr<Storage> OpenSqliteStorage(const std::string& path, const StorageOptions& options, std::string* error);

} // namespace cagebreak::server
