// The model files' names and the steps of building the back end that the
// tests reach on their own: the optional models' search and the recognition
// alphabet chosen for the default engine.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/records.hpp"
#include "ocr/runtime.hpp"

namespace vexa::ocr {

inline constexpr const char* kDetectionOnnx = "text-detection.onnx";
inline constexpr const char* kRecognitionOnnx = "text-recognition.onnx";
inline constexpr const char* kDetectionOwnForm = "text-detection.ort";
inline constexpr const char* kRecognitionOwnForm = "text-recognition.ort";
inline constexpr const char* kCyrillicRecognizer = "text-recognition-cyrillic.ort";
inline constexpr const char* kLatinRecognizer = "text-recognition-latin.ort";
inline constexpr const char* kPpocrDetector = "ppocrv5-det.onnx";
// A character list beside the recognition model replaces the default
// alphabet: one entry a line, the model's classes being the blank and then
// the entries.
inline constexpr const char* kRecognitionCharacters = "text-recognition.txt";

// The first of these folders (by default the model folder candidates) that
// holds a regular file of this name.
std::optional<std::filesystem::path> find_in_model_dirs(const char* name);
std::optional<std::filesystem::path> find_in_dirs(std::span<const std::filesystem::path> dirs, const char* name);

// The PP-OCRv5 detector's file: VEXA_PPOCR_DET when set (none unless it
// names a regular file), else the first "ppocrv5-det.onnx" in the model
// folders.
std::optional<std::filesystem::path> ppocr_detector_file();

// The default engine's alphabet for a recognition model loaded from this
// path: the character list beside it, or the built-in default alphabet;
// refused when the model declares a class count other than entries + 1.
std::expected<std::vector<std::string>, Error> recognition_alphabet(const std::filesystem::path& recognition,
                                                                    const Model& model);

// The characters of the language the default recognition model reads
// (English, and any language written in Latin letters): Basic Latin, the
// Latin-1 and Latin Extended letters, general punctuation, currency signs
// and the trade mark sign.
bool default_language_character(char32_t c);
// The classes of the default model kept for that language: the blank (0)
// and each entry k (class k + 1) whose characters are all the language's,
// in increasing order.
std::vector<std::size_t> default_language_classes(const std::vector<std::string>& alphabet);

// The default engine's recognition model and its alphabet: an ONNX model
// whose head can be narrowed is loaded with the language's classes alone
// (its alphabet the kept entries, in class order), any other whole.
struct Recognition {
  std::shared_ptr<Model> model;
  std::vector<std::string> alphabet;
  bool narrowed = false;
};
std::expected<Recognition, Error> load_recognition(const std::filesystem::path& path);

}  // namespace vexa::ocr
