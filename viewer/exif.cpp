// EXIF blocks, read with libexif: the orientation and what the camera
// recorded of the shot; and the caption's words for a shot, whichever
// library read it.
#include "viewer/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <libexif/exif-data.h>

namespace viewer {

namespace {

// An EXIF block is read this far at most: a JPEG's holds 64 KB, and a
// bigger one is a maker's note or a thumbnail, not the tags read here.
constexpr std::size_t exif_max = std::size_t(1) << 20;

ExifEntry *entry(ExifData *ed, ExifIfd ifd, ExifTag tag) { return exif_content_get_entry(ed->ifd[ifd], tag); }

std::string text(ExifEntry *e)
{
    if (!e || e->format != EXIF_FORMAT_ASCII || !e->data)
        return "";
    return std::string(reinterpret_cast<const char *>(e->data), strnlen(reinterpret_cast<const char *>(e->data), e->size));
}

double rational(ExifEntry *e, ExifByteOrder order)
{
    if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components < 1 || !e->data || e->size < 8)
        return 0;
    ExifRational r = exif_get_rational(e->data, order);
    return r.denominator ? double(r.numerator) / r.denominator : 0;
}

unsigned number(ExifEntry *e, ExifByteOrder order)
{
    if (!e || e->components < 1 || !e->data)
        return 0;
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2)
        return exif_get_short(e->data, order);
    if (e->format == EXIF_FORMAT_LONG && e->size >= 4)
        return exif_get_long(e->data, order);
    return 0;
}

// x with one decimal, without a trailing ".0".
std::string decimal(double x)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", x);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0)
        s.resize(s.size() - 2);
    return s;
}

// s without the blanks and NULs cameras pad their words with.
std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first);
}

}  // namespace

exif_data read_exif(const unsigned char *data, std::size_t n)
{
    exif_data out;
    n = std::min(n, exif_max);
    // libexif wants the "Exif\0\0" of a JPEG's block before the TIFF header.
    std::vector<unsigned char> block;
    if (n >= 4 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0)) {
        block.assign({'E', 'x', 'i', 'f', 0, 0});
        block.insert(block.end(), data, data + n);
        data = block.data();
        n = block.size();
    }
    std::unique_ptr<ExifData, void (*)(ExifData *)> ed(exif_data_new(), exif_data_unref);
    if (!ed)
        return out;
    // Only the tags are wanted: no maker notes, no repairs.
    exif_data_unset_option(ed.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_option(ed.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_load_data(ed.get(), data, unsigned(n));
    ExifByteOrder order = exif_data_get_byte_order(ed.get());
    ExifEntry *o = entry(ed.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    if (o && o->format == EXIF_FORMAT_SHORT) {
        unsigned v = number(o, order);
        out.orientation = v >= 1 && v <= 8 ? int(v) : 1;
    }
    shot &s = out.shot;
    for (ExifEntry *t : {entry(ed.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL),
                         entry(ed.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED),
                         entry(ed.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME)})
        if (s.time.empty())
            s.time = text(t);
    s.make = text(entry(ed.get(), EXIF_IFD_0, EXIF_TAG_MAKE));
    s.model = text(entry(ed.get(), EXIF_IFD_0, EXIF_TAG_MODEL));
    s.exposure = rational(entry(ed.get(), EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME), order);
    s.fnumber = rational(entry(ed.get(), EXIF_IFD_EXIF, EXIF_TAG_FNUMBER), order);
    s.focal_length = rational(entry(ed.get(), EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH), order);
    s.iso = number(entry(ed.get(), EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS), order);
    return out;
}

std::vector<std::string> shot_words(const shot &s)
{
    std::vector<std::string> words;
    // "YYYY:MM:DD HH:MM:SS", as EXIF writes it, with a year.
    const std::string &t = s.time;
    const char form[] = "dddd:dd:dd dd:dd:dd";
    bool dated = t.size() >= sizeof form - 1 && t.compare(0, 4, "0000") != 0;
    for (std::size_t i = 0; dated && i < sizeof form - 1; ++i)
        dated = form[i] == 'd' ? t[i] >= '0' && t[i] <= '9' : t[i] == form[i];
    if (dated)
        words.push_back(t.substr(0, 4) + "-" + t.substr(5, 2) + "-" + t.substr(8, 2) + t.substr(10, 9));
    // The make's first word, unless the model begins with it
    // ("NIKON CORPORATION", "NIKON D750"; "SONY", "ILCE-7M3").
    std::string make = trimmed(s.make), model = trimmed(s.model);
    make = make.substr(0, make.find(' '));
    auto begins_with_make = [&] {
        return model.size() >= make.size() &&
               std::equal(make.begin(), make.end(), model.begin(), [](char a, char b) {
                   return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
               });
    };
    if (!model.empty())
        words.push_back(make.empty() || begins_with_make() ? model : make + " " + model);
    else if (!make.empty())
        words.push_back(make);
    // Shutter times as cameras show them: 1/250 s, 1/3 s, 0.5 s, 2 s.
    if (s.exposure > 0 && s.exposure < 1e5) {
        if (s.exposure < 0.4)
            words.push_back("1/" + std::to_string(std::lround(1 / s.exposure)) + " s");
        else
            words.push_back(decimal(s.exposure) + " s");
    }
    if (s.fnumber > 0 && s.fnumber < 1000)
        words.push_back("f/" + decimal(s.fnumber));
    if (s.iso > 0)
        words.push_back("ISO " + std::to_string(s.iso));
    if (s.focal_length > 0 && s.focal_length < 1e5)
        words.push_back((s.focal_length >= 10 ? std::to_string(std::lround(s.focal_length)) : decimal(s.focal_length)) +
                        " mm");
    return words;
}

}  // namespace viewer
