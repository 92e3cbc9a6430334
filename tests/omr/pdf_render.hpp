// Renders PDF pages with pdftoppm (poppler) into grey pixels, so tests can look at what a reader of
// the file would see.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::testing {

struct GreyPage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    bool operator==(const GreyPage&) const = default;
};

// Reads a binary PGM (P5, maxval 255) as pdftoppm writes it.
inline GreyPage read_pgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    GreyPage page;
    in >> magic >> page.width >> page.height >> maxval;
    in.get();
    if (!in || magic != "P5" || maxval != 255) throw std::runtime_error("not a PGM file: " + path);
    page.pixels.resize(std::size_t(page.width) * page.height);
    in.read(reinterpret_cast<char*>(page.pixels.data()), std::streamsize(page.pixels.size()));
    if (!in) throw std::runtime_error("short PGM file: " + path);
    return page;
}

// Page `page_number` (from 1) of `pdf` at `dpi`, in grey. The image file goes beside the PDF.
inline GreyPage render_page(const std::string& pdf, int page_number, int dpi = 36) {
    const std::string prefix = pdf + ".render" + std::to_string(page_number);
    const std::string n = std::to_string(page_number);
    const std::string command = "pdftoppm -q -gray -r " + std::to_string(dpi) + " -f " + n + " -l " + n +
                                " -singlefile '" + pdf + "' '" + prefix + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pdftoppm failed: " + command);
    auto page = read_pgm(prefix + ".pgm");
    std::remove((prefix + ".pgm").c_str());
    return page;
}

}  // namespace lumora::testing
