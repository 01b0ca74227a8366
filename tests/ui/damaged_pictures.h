// Pictures for the decoding tests of the preview and the thumbnail loader,
// and seeded mutations of them that reach the decoders' error paths.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QList>

#include <random>
#include <vector>

namespace uitest {

// A 48x32 gradient with a pattern, encoded as `format`: enough structure
// that mutations land in the interesting parts of each decoder.
inline QByteArray DetailedPicture(const char* format) {
  QImage image(48, 32, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 5, y * 7, (x ^ y) * 9));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The picture formats this machine writes and reads, of those worth trying.
inline QList<QByteArray> PictureFormats() {
  QList<QByteArray> formats;
  for (const char* f : {"png", "jpg", "gif", "bmp", "tiff", "webp"})
    if (QImageWriter::supportedImageFormats().contains(f) && !DetailedPicture(f).isEmpty()) formats << f;
  return formats;
}

// 60 damaged copies of `good`, the same on every run: a few bytes changed,
// cut short, or a run of bytes overwritten after the signature, in turn.
inline std::vector<QByteArray> DamagedCopies(const QByteArray& good) {
  std::mt19937 random(20240501);
  std::vector<QByteArray> copies;
  for (int round = 0; round < 60; ++round) {
    QByteArray bad = good;
    switch (round % 3) {
      case 0:
        for (int i = 0; i < 1 + round % 7; ++i)
          bad[static_cast<qsizetype>(random() % bad.size())] = static_cast<char>(random());
        break;
      case 1:
        bad.truncate(static_cast<qsizetype>(random() % bad.size()) + 1);
        break;
      default:
        for (qsizetype i = 8 + random() % (bad.size() / 2); i < bad.size() && i < 8 + 64 + round; ++i)
          bad[i] = static_cast<char>(random());
    }
    copies.push_back(bad);
  }
  return copies;
}

}  // namespace uitest
