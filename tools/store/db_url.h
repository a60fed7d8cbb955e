/* The --db value of iot-ingest and iot-cloud web: a PostgreSQL URI, or a SQLite file path. */
#pragma once

#include <string>

namespace store {

struct DbTarget {
    enum Kind { Sqlite, Postgres } kind = Sqlite;
    std::string where;  // the file path, or the whole URI handed to libpq
};

/* "postgresql://..." and "postgres://..." name a PostgreSQL server (user, password, host,
 * port, database and parameters are libpq's to read); anything else is a SQLite file path.
 * False with a reason for an empty value, a URI without anything after the scheme, a
 * control character, or a path that ends in '/'. */
bool parse_db_target(const std::string &text, DbTarget *out, std::string *reason);

/* The value with any password in a PostgreSQL URI replaced by "***", for messages. */
std::string printable_db(const std::string &text);

} // namespace store
