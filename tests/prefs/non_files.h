#pragma once
// Things that can stand where a store's file or its journal should be and
// cannot hold it. Each case changes the place of a store that holds values.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace gbtest {

struct NonFileCase {
  const char* what;
  std::function<void(const std::string& file)> make;
  bool keepsValues;         // the database itself was whole
  const char* asidePrefix;  // the name the moved thing starts with
};

// `viewSql` makes a view under the store's table name in a new database.
inline std::vector<NonFileCase> nonFileCases(const std::string& viewSql) {
  namespace fs = std::filesystem;
  auto replaceWithFolder = [](const std::string& f) {
    fs::remove(f);
    fs::create_directories(f + "/inside");
    std::ofstream(f + "/inside/note") << "x";
  };
  return {
      {"a folder in place of the store", replaceWithFolder, false, ".corrupt-"},
      {"a folder in place of the journal",
       [](const std::string& f) { fs::create_directories(f + "-wal"); }, true, "-wal.corrupt-"},
      {"a pipe in place of the store",
       [](const std::string& f) {
         fs::remove(f);
         mkfifo(f.c_str(), 0600);
       },
       false, ".corrupt-"},
      {"a view under the table's name",
       [viewSql](const std::string& f) {
         fs::remove(f);
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, viewSql.c_str(), nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       false, ".corrupt-"},
  };
}

}  // namespace gbtest
