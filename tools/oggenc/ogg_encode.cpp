/*
 * Pulls samples through a callback and turns them into a complete Ogg Vorbis stream held in a
 * string. Three header packets go out first, then blocks of audio pass through analysis and
 * bitrate management into packets, which the Ogg stream groups into pages. A zero-length write
 * ends the input and drains the encoder.
 */
#include "oggenc/ogg_encode.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace advtools {
namespace {

// Copies at once, because the page points into stream buffers that later libogg calls may reuse.
void Append(std::string& out, const ogg_page& page) {
  out.append(reinterpret_cast<const char*>(page.header), static_cast<std::size_t>(page.header_len));
  out.append(reinterpret_cast<const char*>(page.body), static_cast<std::size_t>(page.body_len));
}

}  // namespace

std::string OggEncode(unsigned channels, unsigned rate, float quality, unsigned long long frames,
                      const std::function<float(unsigned long long, unsigned)>& sample) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, static_cast<long>(channels), static_cast<long>(rate), quality) != 0) {
    vorbis_info_clear(&vi);
    return {};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);  // fixed serial: same samples, same bytes

  std::string out;
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // Flushing forces the headers out so that audio starts on a fresh page, as Vorbis requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) Append(out, page);

  unsigned long long done = 0;
  bool eos = false;
  while (!eos) {
    // 2500 frames give 1024, 1024, 452, then 0; done never passes frames, so the subtraction
    // cannot wrap.
    const int n = static_cast<int>(std::min<unsigned long long>(1024, frames - done));
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i) {
        for (unsigned c = 0; c < channels; ++c) buf[c][i] = sample(done + static_cast<unsigned>(i), c);
      }
      done += static_cast<unsigned>(n);
    }
    vorbis_analysis_wrote(&vd, n);  // 0: the end of the stream
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          Append(out, page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
    // Ends the loop even if no page carried the end flag, writing out whatever is still buffered.
    if (n == 0 && !eos) {
      while (ogg_stream_flush(&os, &page) != 0) Append(out, page);
      eos = true;
    }
  }
  // vd refers to vi, so vi is cleared last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace advtools
