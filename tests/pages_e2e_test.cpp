// The printed statement's pages as a reader sees them: every page carries
// the title banner at its top and the footer panels at its bottom (the last
// page too), and the document stores each picture once.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "support/E2e.h"

namespace {

using namespace orv::e2e;

// Mean absolute difference per channel between `page` rows [top, top+height)
// and `picture` scaled to the full page width and that height.
double Difference(const QImage& page, double top, int height, const QImage& picture)
{
    const QImage want = picture.scaled(page.width(), height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
    const int y0 = int(std::lround(top));
    double sum = 0;
    long count = 0;
    for (int y = 0; y < height && y0 + y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb a = page.pixel(x, y0 + y), b = want.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            count += 3;
        }
    }
    return count ? sum / double(count) : 1e9;
}

// The picture matches the page at `top` clearly better than 10 pixels higher
// or lower, so it is drawn there and nowhere near.
void ExpectPictureAt(const QImage& page, double top, const QImage& picture, const char* what)
{
    const int height = picture.height();
    const double here = Difference(page, top, height, picture);
    const double below = Difference(page, top + 10, height, picture);
    const double above = top >= 10 ? Difference(page, top - 10, height, picture) : below;
    EXPECT_LT(here, 12) << what;
    EXPECT_LT(here, 0.6 * std::min(above, below))
        << what << " at " << top << ": " << here << " vs " << above << " above and " << below << " below";
}

// The picture `name` at the size of its box on the page, `height` layout pixels high.
QImage Asset(const char* name, int height)
{
    return QImage(QString::fromStdString(std::string(ORVANE_SOURCE_DIR) + "/assets/" + name))
        .scaled(794, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

TEST(PrintedPages, BannerOnTopAndFooterPanelsAtTheBottomOfEveryPage)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.Started()) << cups.StartLog();
    const std::string job = WriteTempFile(ReadFile(std::string(ORVANE_SOURCE_DIR) + "/examples/statement.job"));
    const RunResult run = RunOrvane({job}, cups.Env(), 120000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string pdf = cups.WaitForPdf(1, 60000);
    ASSERT_FALSE(pdf.empty()) << cups.ErrorLog();

    const int pages = PdfPages(pdf);
    ASSERT_GE(pages, 3) << "the example statement runs over three pages";

    // Each picture is stored once and drawn from the same object on every page.
    const auto images = PdfImages(pdf);
    std::set<int> objects;
    for (const auto& image : images)
        objects.insert(image.object);
    EXPECT_EQ(objects.size(), 6u) << "banner, two icons, logo strip and two notice panels";
    EXPECT_EQ(images.size(), size_t(6 + (pages - 1) * 4)) << "banner and three footer pictures on every page";
    for (const auto& image : images)
        EXPECT_EQ(image.encoding, "image") << "pictures are kept lossless, not re-encoded as JPEG";

    // One page pixel per layout pixel.
    const std::string dir = MakeTempDir();
    const RunResult render = RunProgram("pdftoppm", {"-r", "96", "-png", pdf, dir + "/page"}, {}, 60000);
    ASSERT_EQ(render.exitCode, 0) << render.err;

    const QImage banner = Asset("banner.png", 286), logo = Asset("logo.png", 75);
    const QImage important = Asset("notice-important.png", 99), risk = Asset("notice-risk.png", 122);
    ASSERT_FALSE(banner.isNull() || logo.isNull() || important.isNull() || risk.isNull());
    const double footerTop = 2187 * 96 / 254.0; // the footer band sits at the bottom, not after the content

    for (int n = 1; n <= pages; ++n) {
        std::string path;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("page-", 0) == 0 && std::stoi(name.substr(5)) == n)
                path = entry.path().string();
        }
        const QImage page = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(page.isNull()) << "page " << n;
        SCOPED_TRACE("page " + std::to_string(n));

        ExpectPictureAt(page, 0, banner, "banner");
        ExpectPictureAt(page, footerTop + 6, important, "important notice");
        ExpectPictureAt(page, footerTop + 105, risk, "risk notice");
        // The logo strip (drawn 75 high) has its top 7 pixels under the risk panel.
        ExpectPictureAt(page, footerTop + 227, logo.copy(0, 7, logo.width(), 68), "logo");
    }
}

// A folder of pictures replaces the built-in ones in the printed statement;
// a file in it that is not a usable PNG stops the run before anything is sent.
TEST(PrintedPages, PicturesFolderReplacesPicturesOrFailsTheRun)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.Started()) << cups.StartLog();
    const std::string example = ReadFile(std::string(ORVANE_SOURCE_DIR) + "/examples/statement.job");

    const std::string folder = MakeTempDir();
    QImage banner(400, 144, QImage::Format_RGB32);
    banner.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(banner.save(QString::fromStdString(folder + "/banner.png"), "PNG"));
    EnvList env = cups.Env();
    env.emplace_back("ORVANE_PICTURES", folder);
    const RunResult run = RunOrvane({WriteTempFile(example)}, env, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string pdf = cups.WaitForPdf(1, 60000);
    ASSERT_FALSE(pdf.empty()) << cups.ErrorLog();
    const auto images = PdfImages(pdf);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images[0].width, 400);
    EXPECT_EQ(images[0].height, 144);
    const RunResult check = RunProgram("qpdf", {"--check", pdf}, {}, 60000);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    const std::string bad = folder + "/logo.png";
    {
        std::ofstream out(bad);
        out << "not a picture";
    }
    const std::string job = WriteTempFile(example);
    const RunResult failed = RunOrvane({job}, env, 120000);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("Cannot use picture " + bad + ": not a PNG file"), std::string::npos) << failed.err;
    EXPECT_TRUE(FileExists(job)) << "the job file stays";
    const RunResult queue = RunProgram("lpstat", {"-W", "all", "-o"}, cups.Env(), 60000);
    EXPECT_EQ(Lines(queue.out).size(), 1u) << "only the first run's job: " << queue.out;
}

} // namespace
