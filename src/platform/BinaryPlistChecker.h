#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace sw::plist {

// ---------------------------------------------------------------------------------------------
// Guarding libplist
//
// libplist 2.2 recurses once per nesting level when it reads a binary list, copies one, or frees
// one, and its binary reader copies an object again for every reference to it. A small crafted
// file could therefore exhaust the stack or expand into gigabytes. Before any data reaches it,
// BinaryPlistChecker proves the nesting shallow and the expanded size modest.

// Bookkeeping charged per object when estimating what a binary list expands to; close to what
// one node costs in libplist plus its QVariant.
inline constexpr quint64 costPerObject = 64;

// Checks the structure of a "bplist00" document without building anything: the trailer and the
// offset table, that every object lies inside the object area, that references are in range,
// that dictionary keys are strings, that nothing refers back to itself, and the nesting depth and
// expanded size of what the top object reaches. Iterative, and linear in the document's size.
//
// Strings holding U+0000 are refused too: libplist 2.2 keeps their full length but measures them
// with strlen() when handing them out, and its assertion on the mismatch aborts the process.
//
// So are the values the system's readers do not read as libplist would: a byte of 0x80 or more in
// an ASCII string (libplist makes it U+FFFD), a UTF-16 surrogate without its partner (libplist
// drops it), and a 16-byte integer whose high eight bytes are not zero (libplist keeps only the
// low eight).
class BinaryPlistChecker {
public:
    explicit BinaryPlistChecker(const QByteArray& data);

    bool check();

    // After check(): `data` with the value of every date object replaced by its number in
    // `dates`, which receives the values as stored (seconds since 2001-01-01). libplist 2.2 keeps
    // dates in 32 bits, so each date reaches it as a small number that leads back to its value.
    // Absent when a date's bytes overlap another object's.
    std::optional<QByteArray> withDatesTakenOut(const QByteArray& data, std::vector<double>& dates) const;

private:
    static constexpr quint64 headerSize = 8;
    static constexpr quint64 trailerSize = 32;

    struct Object {
        bool isContainer = false;
        bool isString = false;
        bool isWideInteger = false; // a 16-byte integer
        quint64 payloadAt = 0;    // of a leaf: where its content starts
        quint64 payloadBytes = 0; // of a leaf
        unsigned unitBytes = 1;   // of a string: 1 for ASCII, 2 for UTF-16
        quint64 refsAt = 0;       // of a container: where its references start
        quint64 refCount = 0;     // of a container: keys and values of a dictionary both count
        quint64 keyCount = 0;     // of a dictionary: the first keyCount references are keys
    };

    enum class State : quint8 { unvisited, inProgress, done };

    struct Frame {
        quint64 index;
        Object object;
        quint64 nextRef = 0;
        int childHeight = 0;
        quint64 cost = costPerObject;
    };

    // Big-endian unsigned integer of `width` (1...8) bytes at `at`; the caller checked the range.
    quint64 readBigEndian(quint64 at, unsigned width) const
    {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | m_bytes[at + i];
        return value;
    }

    bool readTrailer();
    std::optional<Object> readObject(quint64 index) const;
    std::optional<quint64> readCount(quint64 at, unsigned lowNibble, quint64& contentAt) const;
    // Whether the string `object` holds what no string of a list may: U+0000, a byte of 0x80 or
    // more in an ASCII string, a lone surrogate in a UTF-16 one.
    bool isMalformedString(const Object& object) const;
    // Whether the 16-byte integer `object` lies outside 64 bits: its high eight bytes not zero.
    bool isBeyond64Bits(const Object& object) const;
    // Settles a leaf met for the first time; false when it is refused.
    bool settleLeaf(quint64 index, const Object& object);
    // Charges a finished child to the frame that refers to it.
    bool addChild(Frame& parent, quint64 child);

    const uchar* m_bytes;
    quint64 m_size;
    quint64 m_limit;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_topObject = 0;
    quint64 m_tableOffset = 0;
    std::vector<State> m_state;
    std::vector<quint16> m_height;
    std::vector<quint64> m_cost;
};

} // namespace sw::plist
