#include "db.h"
#include "db_url.h"

namespace store {

std::unique_ptr<Db> open_sqlite(const std::string &path, std::string *error);
std::unique_ptr<Db> open_postgres(const std::string &uri, std::string *error);

std::unique_ptr<Db> open_db(const std::string &text, std::string *error) {
    DbTarget t;
    if (!parse_db_target(text, &t, error))
        return nullptr;
    return t.kind == DbTarget::Postgres ? open_postgres(t.where, error) : open_sqlite(t.where, error);
}

} // namespace store
