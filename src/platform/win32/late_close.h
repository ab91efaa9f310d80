// Descriptors whose close nobody needs to wait for.  Closing the last
// reference to a file that is already unlinked frees its blocks there and
// then, which takes about as long as a folder flush: a replace hands the
// descriptor of the file it took the name of here instead.
#pragma once

namespace win32::detail {

// Takes fd (ignored when negative) and closes it soon on a worker thread, or
// at once when the worker cannot be had.
void LateClose(int fd) noexcept;

// For tests: true once every descriptor handed over so far is closed, false
// when that takes longer than `ms` milliseconds.
bool LateCloseDrain(int ms) noexcept;

}  // namespace win32::detail
