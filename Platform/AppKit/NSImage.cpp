/*
 * Reads an image's pixel size from the first 24 bytes of a PNG file without decoding any pixels,
 * and builds images that carry a path or an icon name with one representation. imageNamed builds a
 * resources path and calls imageWithContentsOfFile, which calls zvReadPngSize; a failure at any
 * step gives null.
 */
#include "NSImage.h"

#include "CFBundle.h"

#include <array>
#include <cstring>
#include <fstream>

namespace {

constexpr std::array<unsigned char, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Signature, chunk length, chunk type, width, height.
constexpr std::size_t kPngHeaderBytes = 24;
constexpr std::uint32_t kIhdrLength = 13;
// The format's own limit for a dimension.
constexpr std::uint32_t kMaxDimension = 0x7fffffff;

// Most significant byte first: bytes 00 00 01 00 give 256.
std::uint32_t bigEndian32(unsigned char const* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

bool validDimension(std::uint32_t value)
{
    return value != 0 && value <= kMaxDimension;
}

} // namespace

bool zvReadPngSize(unsigned char const* data, std::size_t length, NSInteger& width, NSInteger& height)
{
    if (data == nullptr || length < kPngHeaderBytes ||
        std::memcmp(data, kPngSignature.data(), kPngSignature.size()) != 0)
        return false;
    // Bytes 8 to 11 hold the first chunk's length and 12 to 15 its type; only a header chunk here
    // puts the width at 16 and the height at 20.
    if (bigEndian32(data + 8) != kIhdrLength || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    std::uint32_t const wide = bigEndian32(data + 16);
    std::uint32_t const high = bigEndian32(data + 20);
    // Zero or a value above the limit is refused, and width and height are written only after
    // every check has passed.
    if (!validDimension(wide) || !validDimension(high))
        return false;
    width = static_cast<NSInteger>(wide);
    height = static_cast<NSInteger>(high);
    return true;
}

NSImage::NSImage(std::string path, std::vector<NSImageRep> representations)
    : m_path(std::move(path)), m_reps(std::move(representations))
{
}

std::shared_ptr<NSImage> NSImage::imageWithContentsOfFile(std::string const& path)
{
    std::array<unsigned char, kPngHeaderBytes> header{};
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened, or one shorter than the header, fails the read and gives null.
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size()))
        return nullptr;
    NSInteger width = 0;
    NSInteger height = 0;
    if (!zvReadPngSize(header.data(), header.size(), width, height))
        return nullptr;
    return std::make_shared<NSImage>(path, std::vector<NSImageRep>{NSImageRep(width, height)});
}

std::shared_ptr<NSImage> NSImage::imageNamed(std::string const& name)
{
    // A name is a file of the resources folder, never a path out of it.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return nullptr;
    return imageWithContentsOfFile(zvCFBundleResourcesFolder(CFBundleGetMainBundle()) + "/" + name + ".png");
}

std::shared_ptr<NSImage> NSImage::zvDesktopIcon(std::string name, NSInteger pixels)
{
    // The icon has an empty path and one square representation, so size() reports pixels by
    // pixels.
    auto icon = std::make_shared<NSImage>(std::string(), std::vector<NSImageRep>{NSImageRep(pixels, pixels)});
    icon->m_iconName = std::move(name);
    return icon;
}

NSSize NSImage::size() const
{
    if (m_reps.empty())
        return {};
    return NSMakeSize(static_cast<CGFloat>(m_reps.front().pixelsWide()),
                      static_cast<CGFloat>(m_reps.front().pixelsHigh()));
}
