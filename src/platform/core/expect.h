#pragma once
// The tier for programmer errors: a slot index out of range, a template built without a
// part the code needs. Unlike bad data (logged and handled where it is read), these mean
// the code itself is wrong. `CB_EXPECT(cond, what)` is true when `cond` holds; otherwise
// it tells the handler and is false, so the caller still takes its safe way out. The
// default handler logs an error line; tests install one that throws, so the fault fails
// the test at the line that broke the rule (the way physics engines let an application
// set its own assert function).

namespace cagebreak {

using ExpectHandler = void (*)(const char* condition, const char* what, const char* file, int line);

// nullptr restores the default (a logged error). Returns the handler it replaces.
ExpectHandler SetExpectHandler(ExpectHandler handler);

namespace detail {
void ExpectFailed(const char* condition, const char* what, const char* file, int line);
inline bool Expect(bool ok, const char* condition, const char* what, const char* file, int line) {
    if (!ok) {
        ExpectFailed(condition, what, file, line);
    }
    return ok;
}
} // namespace detail

} // namespace cagebreak

#define CB_EXPECT(cond, what) (::cagebreak::detail::Expect(static_cast<bool>(cond), #cond, (what), __FILE__, __LINE__))
