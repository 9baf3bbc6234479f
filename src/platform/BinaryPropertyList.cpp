// The binary form ("bplist00"): BinaryPlistChecker vets the raw bytes, libplist reads the
// document, and its tree is converted to QVariants without recursion.
#include "platform/PropertyListForms.h"

#include "platform/BinaryPlistChecker.h"
#include "platform/TextPropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace sw::plist {

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* pointer) const { std::free(pointer); }
};

// libplist 2.2 keeps every integer as 64 bits plus a private flag telling an unsigned value
// above INT64_MAX from a negative one, and only its writers read that flag. Asking the XML writer
// is the one public way to tell; it is only needed for values with the top bit set.
bool integerIsNegative(plist_t node)
{
    PlistPtr copy(plist_copy(node));
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(copy.get(), &xml, &length);
    if (!xml)
        return true;
    const bool negative = std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
    plist_to_xml_free(xml);
    return negative;
}

QVariant integerValue(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= uint64_t(std::numeric_limits<qint64>::max()) || integerIsNegative(node))
        return QVariant(qint64(value));
    return QVariant(quint64(value));
}

QVariant stringValue(plist_t node)
{
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::unique_ptr<char, MallocFree> owner(text);
    return QVariant(text ? QString::fromUtf8(text) : QString());
}

QVariant dataValue(plist_t node)
{
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::unique_ptr<char, MallocFree> owner(bytes);
    return QVariant(bytes ? QByteArray(bytes, qsizetype(length)) : QByteArray());
}

// The date a libplist node stands for: its number indexes `dates`, the values the document stores
// (see BinaryPlistChecker::withDatesTakenOut()).
std::optional<QVariant> standInDateValue(plist_t node, const std::vector<double>& dates)
{
    int32_t number = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &number, &microseconds);
    if (number < 0 || std::size_t(number) >= dates.size() || microseconds != 0)
        return std::nullopt;
    return dateValue(dates[std::size_t(number)]);
}

// The QVariant of a node that holds no other nodes; absent for containers and unknown types.
std::optional<QVariant> leafValue(plist_t node, const std::vector<double>& dates)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT:
        return integerValue(node);
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING:
        return stringValue(node);
    case PLIST_DATE:
        return standInDateValue(node, dates);
    case PLIST_DATA:
        return dataValue(node);
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        if (value <= uint64_t(std::numeric_limits<qint64>::max()))
            return QVariant(qint64(value));
        return QVariant(quint64(value));
    }
    default:
        return std::nullopt;
    }
}

// A dictionary or array being converted: its node, where its iteration stands, and what it has
// given so far.
struct Container {
    plist_t node;
    bool isDictionary;
    std::unique_ptr<void, MallocFree> iterator;
    uint32_t nextIndex = 0; // of an array
    QString key;            // of a dictionary: the key of the child being converted
    QVariantList list;
    QVariantMap map;
};

bool isContainer(plist_t node)
{
    const plist_type type = plist_get_node_type(node);
    return type == PLIST_ARRAY || type == PLIST_DICT;
}

// The next child of `container`, or null past the last one; a dictionary child's key is kept in
// the container. Sets `failed` when a dictionary hands out a child without a key.
plist_t nextChild(Container& container, bool& failed)
{
    if (!container.isDictionary) {
        if (container.nextIndex >= plist_array_get_size(container.node))
            return nullptr;
        return plist_array_get_item(container.node, container.nextIndex++);
    }
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(container.node, static_cast<plist_dict_iter>(container.iterator.get()), &key, &item);
    std::unique_ptr<char, MallocFree> keyOwner(key);
    if (item && !key)
        failed = true;
    container.key = key ? QString::fromUtf8(key) : QString();
    return item;
}

// The QVariant of the tree at `root`. Depth-first with a stack of its own, so the tree's depth
// costs no call stack; deeper than maxPropertyListDepth is refused (the checks refused it
// before libplist saw it already).
std::optional<QVariant> toVariant(plist_t root, const std::vector<double>& dates)
{
    if (!isContainer(root))
        return leafValue(root, dates);

    std::vector<Container> stack;
    const auto open = [&](plist_t node) {
        if (stack.size() >= std::size_t(maxPropertyListDepth))
            return false;
        Container container{node, plist_get_node_type(node) == PLIST_DICT, nullptr};
        if (container.isDictionary) {
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            if (!iterator)
                return false;
            container.iterator.reset(iterator);
        }
        stack.push_back(std::move(container));
        return true;
    };
    if (!open(root))
        return std::nullopt;
    for (;;) {
        Container& top = stack.back();
        bool failed = false;
        const plist_t child = nextChild(top, failed);
        if (failed)
            return std::nullopt;
        std::optional<QVariant> value;
        if (!child) {
            value = top.isDictionary ? QVariant(std::move(top.map)) : QVariant(std::move(top.list));
            stack.pop_back();
            if (stack.empty())
                return value;
        } else if (isContainer(child)) {
            if (!open(child))
                return std::nullopt;
            continue;
        } else {
            value = leafValue(child, dates);
            if (!value)
                return std::nullopt;
        }
        Container& parent = stack.back();
        if (parent.isDictionary)
            parent.map.insert(parent.key, std::move(*value));
        else
            parent.list.append(std::move(*value));
    }
}

} // namespace

std::optional<QVariant> parseBinary(const QByteArray& data)
{
    BinaryPlistChecker checker(data);
    if (!checker.check())
        return std::nullopt;
    std::vector<double> dates;
    const std::optional<QByteArray> standIn = checker.withDatesTakenOut(data, dates);
    if (!standIn)
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_bin(standIn->constData(), uint32_t(standIn->size()), &root);
    const PlistPtr owner(root);
    if (!root)
        return std::nullopt;
    return toVariant(root, dates);
}

} // namespace sw::plist
