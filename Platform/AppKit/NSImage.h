#pragma once
// Images by file. An image knows its file and the pixel sizes of its
// representations; back ends load the pixels themselves. Only PNG files
// are read; the size comes from the file's header, which is checked like
// any outside input (a file that is not a PNG gives no image).
#include "NSGeometry.h"

#include <memory>
#include <string>
#include <vector>

class NSImageRep
{
public:
    NSImageRep(NSInteger pixelsWide, NSInteger pixelsHigh) : m_wide(pixelsWide), m_high(pixelsHigh) {}
    NSInteger pixelsWide() const { return m_wide; }
    NSInteger pixelsHigh() const { return m_high; }

private:
    NSInteger m_wide;
    NSInteger m_high;
};

class NSImage
{
public:
    // An image of explicit representations (tests and generated images).
    NSImage(std::string path, std::vector<NSImageRep> representations);

    // The PNG at path, or null when it cannot be read.
    static std::shared_ptr<NSImage> imageWithContentsOfFile(std::string const& path);
    // "<name>.png" in the main bundle's resources (ZV_BUNDLE_RESOURCES), or null.
    static std::shared_ptr<NSImage> imageNamed(std::string const& name);

    // An icon of the desktop's icon theme by its name ("dialog-warning"),
    // square at pixels; it has no file.
    static std::shared_ptr<NSImage> zvDesktopIcon(std::string name, NSInteger pixels);

    std::string const& zvPath() const { return m_path; }
    std::string const& zvIconName() const { return m_iconName; }
    std::vector<NSImageRep> const& representations() const { return m_reps; }
    // The first representation's size in pixels, {0, 0} without one.
    NSSize size() const;

private:
    std::string m_path;
    std::vector<NSImageRep> m_reps;
    std::string m_iconName;
};

// Width and height of a PNG image from its leading bytes; false when the
// bytes are not a PNG signature followed by a well-formed header chunk.
bool zvReadPngSize(unsigned char const* data, std::size_t length, NSInteger& width, NSInteger& height);
