// WebP through libwebp: the first frame (libwebpdemux), scaled by the
// decoder itself to the pixels needed, turned as its EXIF chunk says.
#include "viewer/image.h"

#include <algorithm>
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>

namespace viewer {

namespace {

// Decodes data into config's output a step of the file at a time, so that
// the time can be asked between steps; slow when it ran out.
VP8StatusCode decode_in_steps(const std::uint8_t *data, std::size_t size, WebPDecoderConfig &config, bool &slow)
{
    WebPIDecoder *idec = WebPIDecode(nullptr, 0, &config);
    if (!idec)
        return VP8_STATUS_OUT_OF_MEMORY;
    constexpr std::size_t step = std::size_t(16) << 10;
    VP8StatusCode st = VP8_STATUS_SUSPENDED;
    for (std::size_t have = 0; st == VP8_STATUS_SUSPENDED && have < size;) {
        have = std::min(size, have + step);
        st = WebPIUpdate(idec, data, have);
        if (st == VP8_STATUS_SUSPENDED && out_of_time()) {
            slow = true;
            break;
        }
    }
    WebPIDelete(idec);
    return st;
}

}  // namespace

bool decode_webp(const source &src, const request &r, image &out, std::string &why)
{
    if (!src.bytes || src.size == 0) {
        why = "nothing read";
        return false;
    }
    WebPData data{src.bytes, src.size};
    WebPDemuxer *demux = WebPDemux(&data);
    if (!demux) {
        why = "damaged WebP";
        return false;
    }
    int cw = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
    int ch = int(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux, 1, &frame)) {
        WebPDemuxDelete(demux);
        why = "no frame";
        return false;
    }
    WebPDecoderConfig config;
    WebPInitDecoderConfig(&config);
    bool ok = false;
    if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &config.input) != VP8_STATUS_OK) {
        why = "damaged WebP";
    } else {
        int w = config.input.width, h = config.input.height;
        out.full_width = cw > 0 ? cw : w;
        out.full_height = ch > 0 ? ch : h;
        WebPChunkIterator exif;
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &exif)) {
            exif_data x = read_exif(exif.chunk.bytes, exif.chunk.size);
            out.orientation = x.orientation;
            out.shot = std::move(x.shot);
            WebPDemuxReleaseChunkIterator(&exif);
        }
        dims need = stored_need(r, w, h, out.orientation);
        if (need.width < w || need.height < h) {
            config.options.use_scaling = 1;
            config.options.scaled_width = need.width;
            config.options.scaled_height = need.height;
        }
        config.output.colorspace = MODE_RGBA;
        // A lossless picture is decoded whole at 4 bytes a pixel before it
        // is scaled; a lossy one a few rows of macroblocks at a time.
        std::uint64_t pixels = std::uint64_t(w) * std::uint64_t(h);
        std::uint64_t held = (config.input.format == 1 ? std::uint64_t(w) * 64 : pixels * 4) +
                             std::uint64_t(need.width) * need.height * 8;
        bool slow = false, refused = !within_budget(w, h, held, why);
        VP8StatusCode st = refused ? VP8_STATUS_OK : decode_in_steps(frame.fragment.bytes, frame.fragment.size, config, slow);
        if (refused) {
            // why says so
        } else if (slow) {
            why = too_slow;
        } else if (st == VP8_STATUS_OK) {
            const WebPRGBABuffer &b = config.output.u.RGBA;
            out.width = config.output.width;
            out.height = config.output.height;
            out.rgba.resize(std::size_t(out.width) * out.height * 4);
            for (int y = 0; y < out.height; ++y)
                std::memcpy(&out.rgba[std::size_t(y) * out.width * 4], b.rgba + std::size_t(y) * b.stride,
                            std::size_t(out.width) * 4);
            ok = true;
        } else {
            why = "damaged WebP (libwebp status " + std::to_string(int(st)) + ")";
        }
        WebPFreeDecBuffer(&config.output);
    }
    WebPDemuxReleaseIterator(&frame);
    WebPDemuxDelete(demux);
    return ok;
}

}  // namespace viewer
