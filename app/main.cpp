// belvik: the desktop program.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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

}  // namespace

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("belvik " BELVIK_VERSION "\n", stdout);
            return 0;
        }
    }
    // Said plainly here rather than by the toolkit's own abort.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        std::fputs(NoDisplay, stderr);
        return 1;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("belvik"));
    QApplication::setApplicationVersion(QStringLiteral(BELVIK_VERSION));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.belvik.Belvik"));
    // Settings in ~/.config/belvik/belvik.conf.
    QApplication::setOrganizationName(QStringLiteral("belvik"));
    // The toolkit has taken its own options out by now.
    QStringList files;
    bool options = true;
    for (const QString& arg : QApplication::arguments().mid(1)) {
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg.startsWith('-') && arg != QLatin1String("-")) {
            std::fprintf(stderr, "belvik: unknown option %s\nTry 'belvik --help'.\n",
                         belvik::printablename(arg.toStdString()).c_str());
            return 2;
        } else {
            files << arg;
        }
    }
    if (files.size() > 1) {
        std::fprintf(stderr, "belvik: Belvik opens one recording at a time, but %lld file names were given.\n\n%s",
                     static_cast<long long>(files.size()), Usage);
        return 2;
    }

    belvik::Belvik window;
    window.adjustSize();
    window.centreOnScreen();
    window.show();
    if (!files.isEmpty()) {
        // Once the window is up, so that the load is seen and its messages
        // have a parent on screen. QApplication has taken its own options out
        // of argv: the name's bytes as given, which need not be UTF-8.
        const std::string path = std::filesystem::absolute(argv[1]).lexically_normal().string();
        QTimer::singleShot(0, &window, [&window, path] { window.openLocalFile(path); });
    }
    return QApplication::exec();
}
