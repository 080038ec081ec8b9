// Build tool: renders the icon drawings (SVG) to the PNG images the windows
// load from "ikoner".
//
//   talm_render_icons OUT_DIR SIZE drawing.svg...   (writes OUT_DIR/drawing.png)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT_DIR SIZE drawing.svg...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out_dir = argv[1];
  const int size = std::atoi(argv[2]);
  if (size <= 0) {
    std::fprintf(stderr, "size must be a positive number of pixels: %s\n", argv[2]);
    return 2;
  }
  std::filesystem::create_directories(out_dir);
  int failures = 0;
  for (int i = 3; i < argc; ++i) {
    const std::filesystem::path source = argv[i];
    QSvgRenderer renderer(QString::fromStdString(source.string()));
    if (!renderer.isValid()) {
      std::fprintf(stderr, "not a valid drawing: %s\n", source.c_str());
      ++failures;
      continue;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      renderer.render(&painter, QRectF(0, 0, size, size));
    }
    const auto target = out_dir / (source.stem().string() + ".png");
    const auto partial = out_dir / (source.stem().string() + ".png.part");
    // Written under another name first so that a stopped build leaves no broken icon.
    if (!image.save(QString::fromStdString(partial.string()), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", partial.c_str());
      ++failures;
      continue;
    }
    std::filesystem::rename(partial, target);
  }
  return failures == 0 ? 0 : 1;
}
