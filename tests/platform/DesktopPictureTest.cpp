// Desktop pictures on Linux: picture files in any format the image library reads, and a live
// display's pictures published as the window server's list and capture.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

#include "platform/paint/ImageFile.h"
#include "platform/services/WindowServer.h"
#include "platform/ui/Screen.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Image;
using platform::ImageRef;

// A 4 x 2 picture of one colour in the given format.
std::string writePicture(const vntest::TempDir& dir, const char* type, const char* name) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 2);
    gdk_pixbuf_fill(pixbuf, 0x2060c0ff);
    const std::string path = (dir.path() / name).string();
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr));
    g_object_unref(pixbuf);
    return path;
}

TEST(ImageFileTest, PicturesOfAnyReadableFormatLoadAndOthersGiveNothing) {
    vntest::TempDir dir;
    for (auto [type, name] : {std::pair{"png", "a.png"}, std::pair{"jpeg", "b.jpg"}}) {
        const ImageRef image = platform::loadImageFile(writePicture(dir, type, name));
        ASSERT_TRUE(image) << type;
        EXPECT_EQ(image->pixelWidth(), 4);
        EXPECT_EQ(image->pixelHeight(), 2);
        EXPECT_EQ(image->size(), platform::Size(4, 2));
        const uint32_t pixel = image->pixelAt(1, 1);
        // RGBA bytes; a JPEG may be a step or two off.
        EXPECT_NEAR(static_cast<int>((pixel >> 24) & 0xFF), 0x20, 3) << type;
        EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), 0xc0, 3) << type;
        EXPECT_EQ(pixel & 0xFF, 0xFFu) << type;
    }
    EXPECT_FALSE(platform::loadImageFile(dir.write("broken.png", "not a picture").string()));
    EXPECT_FALSE(platform::loadImageFile((dir.path() / "missing.jpg").string()));
    // A pipe planted in place of the picture is never opened for a blocking read.
    const std::string pipe = (dir.path() / "pipe.png").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(platform::loadImageFile(pipe));
}

TEST(ImageFileTest, AnUnchangedFileIsDecodedOnceAndAChangedOneAnew) {
    vntest::TempDir dir;
    const std::string path = writePicture(dir, "png", "desk.png");
    const ImageRef first = platform::loadImageFile(path);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->sourceIdentity().empty());
    EXPECT_EQ(platform::loadImageFile(path), first) << "the same file was decoded again";

    // Another picture moved over the name, as a desktop saves one: another file, other pixels.
    GdkPixbuf* red = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 2);
    gdk_pixbuf_fill(red, 0xff0000ff);
    const std::string partial = (dir.path() / "desk.png.partial").string();
    ASSERT_TRUE(gdk_pixbuf_save(red, partial.c_str(), "png", nullptr, nullptr));
    g_object_unref(red);
    ASSERT_EQ(std::rename(partial.c_str(), path.c_str()), 0);
    const ImageRef second = platform::loadImageFile(path);
    ASSERT_TRUE(second);
    EXPECT_NE(second->sourceIdentity(), first->sourceIdentity());
    EXPECT_EQ((second->pixelAt(0, 0) >> 24) & 0xFF, 0xFFu);

    // The same file rewritten in place with another picture.
    GdkPixbuf* larger = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6, 3);
    gdk_pixbuf_fill(larger, 0x00ff00ff);
    ASSERT_TRUE(gdk_pixbuf_save(larger, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(larger);
    const ImageRef third = platform::loadImageFile(path);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->pixelWidth(), 6);
}

TEST(LiveWindowServerTest, EachScreensDesktopPictureIsAWindowOfTheDesktopProcess) {
    platform::Screen::setScreens({{1, {0, 0, 1440, 900}, 1}, {2, {1440, 100, 800, 600}, 1}});
    platform::setWindowListForTesting(std::nullopt);
    platform::setWindowCaptureForTesting(nullptr);
    EXPECT_FALSE(platform::desktopPictureProcessIdentifier());
    EXPECT_FALSE(platform::copyOnScreenWindowList());

    platform::LiveWindowServer live;
    live.desktopPicture = [](const platform::Rect& frame) -> ImageRef {
        if (frame.width() != 800) return nullptr;  // only the second screen has a picture
        return std::make_shared<Image>(Image::filled(8, 6, platform::Color::white(1)));
    };
    platform::setLiveWindowServer(live);
    const auto pid = platform::desktopPictureProcessIdentifier();
    ASSERT_TRUE(pid);
    const auto list = platform::copyOnScreenWindowList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    const auto& second = (*list)[1];
    EXPECT_EQ(second.find(platform::kCGWindowOwnerPID)->integerValue(), *pid);
    EXPECT_EQ(second.stringForKey(platform::kCGWindowName), "Wallpaper-2");
    EXPECT_EQ(second.find(platform::kCGWindowNumber)->integerValue(), 2);
    const auto* bounds = second.find(platform::kCGWindowBounds);
    ASSERT_TRUE(bounds);
    // Measured from the primary's top left, y downwards: 900 - 100 - 600.
    EXPECT_EQ(bounds->find("Y")->realValue(), 200.0);

    const auto connection = platform::mainWindowServerConnection();
    const auto captured = platform::captureWindowList(connection, {2}, 0);
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->front()->pixelWidth(), 8);
    EXPECT_FALSE(platform::captureWindowList(connection, {1}, 0)) << "no picture, no capture";
    EXPECT_FALSE(platform::captureWindowList(connection, {7}, 0));

    platform::setLiveWindowServer(std::nullopt);
    platform::Screen::resetForTesting();
}

}  // namespace
