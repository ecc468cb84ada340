#pragma once
// The coroutine library names routines use, under gb::coro. The web's
// standard library has them only as the experimental header (its compiler
// looks there too).
#if __has_include(<coroutine>)
#include <coroutine>
namespace gb::coro {
using std::coroutine_handle;
using std::suspend_always;
}  // namespace gb::coro
#else
#include <experimental/coroutine>
namespace gb::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
}  // namespace gb::coro
#endif
