#pragma once

#include <string>
#include <string_view>

namespace tallyfern::backend {

// SQLite-style placeholders in PostgreSQL's form: ?N becomes $N and a bare ?
// the next number after the largest so far, as SQLite counts them. Quoted
// text, quoted names and comments are left alone.
std::string numbered_placeholders(std::string_view sql);

}  // namespace tallyfern::backend
