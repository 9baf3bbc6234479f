// Feeds arbitrary bytes to the reader of signatures embedded in Mach-O executables. Any crash,
// sanitizer report, hang or runaway allocation is a finding; a rejected input is not.
#include "platform/MachOSignature.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Not a copy: the reader sees libFuzzer's own buffer, which ends exactly where the input ends,
    // so a read one byte too far is reported rather than landing on Qt's terminating NUL.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<sw::EmbeddedSignature> signature = sw::readEmbeddedSignature(bytes);
    if (!signature)
        return 0;

    // The result must own what it holds: touch every byte of it.
    qsizetype total = 0;
    if (signature->identifier)
        total += signature->identifier->toUtf8().size();
    if (signature->teamIdentifier)
        total += signature->teamIdentifier->toUtf8().size();
    if (signature->entitlements)
        total += signature->entitlements->count('\n');
    if (signature->platformIdentifier < 0 || signature->platformIdentifier > 0xff || total < 0)
        __builtin_trap();
    return 0;
}
