// belvik: the desktop program.
#include <CLI/CLI.hpp>
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "belvik.h"
#include "printable_name.h"

namespace {

constexpr const char* Usage = R"usage(Usage: belvik [FILE.wav]

Opens the Belvik window. With FILE.wav, opens that recording at start, as
File, Open Wav does.

  --help      show this text
  --version   show the version of belvik
  --          end of the options: FILE.wav may begin with "-" after it
)usage";

constexpr const char* NoDisplay = R"text(belvik: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set).

Belvik is a desktop program. On a machine without a screen, start it under a
virtual X server:

    xvfb-run -a -s "-screen 0 1024x768x24" belvik [FILE.wav]

The ratio table itself can be computed without any display by the batch tool:

    belvik-ratio [--pos N] [--width W] [-o OUT] FILE.wav    (see belvik-ratio --help)
)text";

bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

struct Options {
    bool help = false;
    bool version = false;
    std::vector<std::string> files;
};

int badarguments(const std::string& why)
{
    std::fprintf(stderr, "belvik: %s\nTry 'belvik --help'.\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The toolkit takes its own options (-platform, -style, ...) out of argv;
    // without a display it is started on no screen at all, only so that it
    // does, and the program ends before any window.
    const bool display = set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
    if (!display) {
        qputenv("QT_QPA_PLATFORM", "minimal");
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    }
    QApplication app(argc, argv);

    // The rest is read once, here; names keep their bytes, which need not be UTF-8.
    Options options;
    CLI::App parser("belvik");
    parser.set_help_flag();
    parser.allow_extras();
    parser.add_flag("-h,--help", options.help);
    parser.add_flag("--version", options.version);
    parser.add_option("FILE.wav", options.files);
    try {
        parser.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return badarguments(belvik::printablename(e.what()));
    }
    if (options.help) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("belvik " BELVIK_VERSION "\n", stdout);
        return 0;
    }
    for (const std::string& extra : parser.remaining())
        if (extra != "--") return badarguments("unknown option " + belvik::printablename(extra));
    if (options.files.size() > 1) {
        std::fprintf(stderr, "belvik: Belvik opens one recording at a time, but %zu file names were given.\n\n%s",
                     options.files.size(), Usage);
        return 2;
    }
    // Said plainly here rather than by the toolkit's own abort.
    if (!display) {
        std::fputs(NoDisplay, stderr);
        return 1;
    }

    QApplication::setApplicationName(QStringLiteral("belvik"));
    QApplication::setApplicationVersion(QStringLiteral(BELVIK_VERSION));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.belvik.Belvik"));
    // Settings in ~/.config/belvik/belvik.conf.
    QApplication::setOrganizationName(QStringLiteral("belvik"));

    belvik::Belvik window;
    window.adjustSize();
    window.centreOnScreen();
    window.show();
    if (!options.files.empty()) {
        // Once the window is up, so that the load is seen and its messages
        // have a parent on screen.
        const std::string path = std::filesystem::absolute(options.files.front()).lexically_normal().string();
        QTimer::singleShot(0, &window, [&window, path] { window.openLocalFile(path); });
    }
    return QApplication::exec();
}
