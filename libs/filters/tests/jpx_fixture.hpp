// Small JPEG 2000 files encoded in the tests with OpenJPEG: lossless, eight
// bits a sample unless asked otherwise, grey or RGB, with or without an alpha channel, as a JP2
// file or a bare codestream.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vexa::filters::jpx_fixture {

struct Recipe {
  std::uint32_t width = 4;
  std::uint32_t height = 4;
  // Channels in `samples`, alpha included.
  std::uint32_t components = 3;
  bool alpha = false;                 // the last channel is alpha
  bool codestream = false;            // a bare codestream instead of a JP2 file
  std::uint32_t precision = 8;        // bits a sample
  std::vector<std::uint8_t> samples;  // interleaved, top row first
};

// The JP2 file or codestream; empty when OpenJPEG refuses the recipe. The
// encoder seeks back to patch box lengths, so writes go to a position.
inline std::vector<std::uint8_t> encode(const Recipe& recipe) {
  std::vector<opj_image_cmptparm_t> parms(recipe.components);
  for (auto& p : parms) {
    p = {};
    p.dx = p.dy = 1;
    p.w = recipe.width;
    p.h = recipe.height;
    p.prec = recipe.precision;
    p.sgnd = 0;
  }
  const OPJ_COLOR_SPACE space =
      recipe.components - (recipe.alpha ? 1 : 0) >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
  opj_image_t* image = opj_image_create(recipe.components, parms.data(), space);
  if (image == nullptr) return {};
  image->x1 = recipe.width;
  image->y1 = recipe.height;
  const std::size_t pixels = std::size_t{recipe.width} * recipe.height;
  for (std::uint32_t c = 0; c < recipe.components; ++c) {
    for (std::size_t i = 0; i < pixels; ++i)
      image->comps[c].data[i] = recipe.samples[i * recipe.components + c];
  }
  if (recipe.alpha) image->comps[recipe.components - 1].alpha = 1;
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;  // lossless
  cp.cp_disto_alloc = 1;
  cp.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(recipe.codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  struct Sink {
    std::vector<std::uint8_t> data;
    std::size_t at = 0;
  } sink;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, [](void* buffer, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto* s = static_cast<Sink*>(user);
    if (s->at + n > s->data.size()) s->data.resize(s->at + n);
    std::memcpy(&s->data[s->at], buffer, n);
    s->at += n;
    return n;
  });
  opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
    auto* s = static_cast<Sink*>(user);
    s->at += static_cast<std::size_t>(n);
    if (s->at > s->data.size()) s->data.resize(s->at);
    return n;
  });
  opj_stream_set_seek_function(stream, [](OPJ_OFF_T to, void* user) -> OPJ_BOOL {
    auto* s = static_cast<Sink*>(user);
    s->at = static_cast<std::size_t>(to);
    if (s->at > s->data.size()) s->data.resize(s->at);
    return OPJ_TRUE;
  });
  const bool done = opj_setup_encoder(codec, &cp, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return done ? sink.data : std::vector<std::uint8_t>{};
}

// A recipe of `components` channels whose samples vary across the image.
inline Recipe gradient(std::uint32_t width, std::uint32_t height, std::uint32_t components,
                       bool alpha = false) {
  Recipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.components = components;
  recipe.alpha = alpha;
  recipe.samples.resize(std::size_t{width} * height * components);
  for (std::size_t i = 0; i < recipe.samples.size(); ++i)
    recipe.samples[i] = static_cast<std::uint8_t>(30 + (i * 53) % 200);
  return recipe;
}

}  // namespace vexa::filters::jpx_fixture
