// A finished document read back by libqpdf, for the statement fuzz target and
// its replay test. Kept apart from the target: Debian 12's qpdf headers do not
// compile with clang 14 in C++20 mode (JSON's vector of an incomplete type),
// so the fuzz build compiles this file as C++17.
#pragma once

#include <cstddef>
#include <string>

namespace statement_fuzz {

// Why `size` bytes at `data` do not read back as a clean PDF of `pages`
// pages; empty when they do.
std::string PdfReadBackFailure(const char* data, std::size_t size, int pages);

} // namespace statement_fuzz
