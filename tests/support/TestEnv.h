// Test helpers: private temporary HOME/XDG trees, fixtures, and waiting on the
// event loop for a condition instead of sleeping.
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>
#include <functional>

class QPainter;

namespace qmtest {

// A temporary tree with home/, config/, data/, cache/, system/ and runtime/.
// activate() points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_DATA_DIRS, XDG_RUNTIME_DIR and QUILLMARK_SYSTEM_DIR at it; the destructor
// restores the previous values.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    void activate();
    QString root() const;
    QString home() const;
    QString configHome() const;
    QString dataHome() const;
    QString systemDir() const;
    QString path(const QString& relative) const;

private:
    QTemporaryDir dir_;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
    bool active_ = false;
};

// Absolute path of a file under tests/fixtures.
QString fixture(const QString& relative);

// Runs the Qt event loop until pred() holds or timeoutMs passes; answers pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

// Writes bytes to a file, creating folders; answers success.
bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

// Every entry below `root`, sorted by name, folders marked with a trailing
// "/" and followed by their contents ("a/", "a/b"); links are not followed.
QStringList treeOf(const QString& root);

// The image encoded by Qt in `format` ("png", "jpeg", "tiff", ...), with its
// resolution set to `dpi` when that is above 0. Fails the test when Qt cannot
// write it.
QByteArray encodeImage(const QImage& image, const char* format, double dpi = 0);

// The compression tag (259) of a TIFF file's first directory; -1 when the
// bytes are not TIFF or the tag is missing.
int tiffCompression(const QByteArray& tiff);

// A one-page PDF of `size` points (72 dpi, no margins), painted by `paint` in
// page coordinates (y down).
QByteArray pdfPage(QSizeF size, const std::function<void(QPainter&)>& paint);
// A PDF with one page per size, each painted by `paint` with its index and
// size.
QByteArray pdfPages(const std::vector<QSizeF>& sizes,
                    const std::function<void(QPainter&, size_t page, QSizeF size)>& paint);
// The pixel sizes of the pictures a PDF written by Qt embeds, in file order
// (Qt writes their dictionaries as plain text).
QList<QSize> pdfImageSizes(const QByteArray& pdf);

} // namespace qmtest
