#pragma once

// Every file here is one libFuzzer target: it defines LLVMFuzzerTestOneInput, and may define
// LLVMFuzzerInitialize for state that lives across inputs. The clang build links libFuzzer's own main; the
// normal build links ReplayMain.cpp, which feeds the committed corpus through the same function under CTest.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace rw::fuzz {

// The input as a QByteArray that owns a copy (Qt parsers may keep references into their input).
inline QByteArray bytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A core application for the targets whose code needs one; created once, never destroyed.
void ensureApplication();

// Waits for the thread pool, then runs what its workers queued for the main thread: a target whose parser
// hands work to a worker checks the result only after this, and leaves nothing running past its input.
void finishBackgroundWork();

} // namespace rw::fuzz
