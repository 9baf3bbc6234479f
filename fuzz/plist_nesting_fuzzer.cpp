// Builds large nesting documents from small inputs and reads them on a thread with a small stack:
// 512 KiB, less than any thread of this program has (four times that in a sanitizer build, whose
// frames are several times larger). The input is a count in its first three bytes (little endian,
// up to 300,000; fewer when the document would pass 4 MiB) and then up to five parts separated by
// NUL bytes: a prefix, an opening, a middle, a closing and a suffix; the document is
//   prefix + opening * count + middle + closing * count + suffix.
// Any crash, stack overflow, sanitizer report or hang is a finding; a rejected input is not.
#include "platform/PropertyList.h"

#include <QByteArray>
#include <QList>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// A sanitizer's frames are several times those of a release build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned frameGrowth = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr unsigned frameGrowth = 4;
#else
constexpr unsigned frameGrowth = 1;
#endif
#else
constexpr unsigned frameGrowth = 1;
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int count = int((uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) % 300001);
    const QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char*>(data) + 3, qsizetype(size - 3)).split('\0');
    const auto part = [&](qsizetype i) { return i < parts.size() ? parts[i] : QByteArray(); };
    // Documents up to 4 MiB: far past every nesting cap, and quick enough to build and read.
    const qsizetype perLevel = part(1).size() + part(3).size();
    const qsizetype room = qsizetype(4) * 1024 * 1024;
    const int levels = perLevel == 0 ? 0 : int(std::min<qsizetype>(count, room / perLevel));
    const QByteArray document =
        part(0) + part(1).repeated(levels) + part(2) + part(3).repeated(levels) + part(4);

    const std::unique_ptr<QThread> thread(QThread::create([&document] { sw::parsePropertyList(document); }));
    thread->setStackSize(512 * 1024 * frameGrowth);
    thread->start();
    thread->wait();
    return 0;
}
