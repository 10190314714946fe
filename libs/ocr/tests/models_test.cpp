/*
 * Checks what the OCR engine is built from: the character lists, the search for model files, the
 * loading of models and the back end put together from them. The folder tests mostly use one-byte
 * placeholder files and steer the search through VEXA_MODELS and VEXA_PPOCR_DET. The loading tests
 * write tiny ONNX graphs with OnnxWriter and skip where the build tree lacks what they need.
 * Environment variables, the engine's thread count and the detector chosen by ppocr_detector
 * outlive a single call, so what one test leaves behind can reach the next.
 */
#include <gtest/gtest.h>

#include <set>

#include "ocr/backend.hpp"
#include "ocr/model_files.hpp"
#include "ocr/text_engine.hpp"
#include "ocr_test_support.hpp"

namespace vexa::ocr {
namespace {

using testing::OnnxWriter;
using testing::ScopedEnv;
using testing::TempDir;

std::filesystem::path exe_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

// A model whose one output declares this last dimension (its class count).
std::string classes_model(std::int64_t classes) {
  // Identity passes x on as y, enough to give the model a declared output shape without any
  // weights. A class count of -1 leaves the last dimension free, like the step dimension before
  // it.
  return OnnxWriter::model({{"Identity", {"x"}, {"y"}, "copy"}}, {{"x", 1, {1, -1, classes}}},
                           {{"y", 1, {1, -1, classes}}});
}

TEST(OcrAlphabets, BuiltInAlphabetsHaveTheirSizesAndEntries) {
  const std::string_view def = default_alphabet();
  EXPECT_EQ(def.size(), 98u);  // 95 one-byte characters and the euro sign's three bytes
  EXPECT_TRUE(def.starts_with(" 0123456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\u20ACABC")) << def;
  EXPECT_TRUE(def.ends_with("XYZabcdefghijklmnopqrstuvwxyz"));
  EXPECT_EQ(def.find('\n'), std::string_view::npos);

  const auto latin = alphabet_entries(latin_alphabet());
  // Of the 836 entries 64 repeat an earlier one. They must stay, because a class number is a
  // position in the list and dropping an entry would shift the later ones.
  ASSERT_EQ(latin.size(), 836u);
  EXPECT_EQ(std::set<std::string>(latin.begin(), latin.end()).size(), 772u);
  EXPECT_TRUE(latin_alphabet().ends_with("\u263A\n"));
  struct Entry {
    std::size_t index;
    const char* text;
  };
  // U+00C0 to U+024F is 0x190 = 400 code points, so a run from entry 62 ends at 461 and the
  // exclamation mark follows at 462. Checking both ends catches a missing or extra entry between
  // them.
  for (const auto& [index, text] : {Entry{0, "0"}, Entry{10, "A"}, Entry{36, "a"}, Entry{62, "\u00C0"},
                                    Entry{62 + 0x190 - 1, "\u024F"}, Entry{62 + 0x190, "!"}, Entry{835, "\u263A"}}) {
    EXPECT_EQ(latin[index], text) << index;
  }
  // The characters that occur twice keep both positions; one beyond the
  // Basic Multilingual Plane is written in four bytes.
  EXPECT_EQ(std::count(latin.begin(), latin.end(), "\u00E9"), 2);
  EXPECT_EQ(std::count(latin.begin(), latin.end(), "\u0192"), 2);
  EXPECT_EQ(std::count(latin.begin(), latin.end(), "\u00DF"), 1);
  EXPECT_EQ(std::count(latin.begin(), latin.end(), "\U0001D462"), 1);

  const auto cyrillic = alphabet_entries(cyrillic_alphabet());
  ASSERT_EQ(cyrillic.size(), 850u);
  EXPECT_EQ(std::set<std::string>(cyrillic.begin(), cyrillic.end()).size(), 850u);
  // Entry 6 is two apostrophes, so an entry may be longer than one character; the single
  // apostrophe must be absent, as the count of 0 below checks.
  for (const auto& [index, text] : {Entry{0, "!"}, Entry{5, "&"}, Entry{6, "''"}, Entry{7, "("}, Entry{849, "\uA69F"}}) {
    EXPECT_EQ(cyrillic[index], text) << index;
  }
  EXPECT_EQ(std::count(cyrillic.begin(), cyrillic.end(), "\u0416"), 1);  // Ж
  EXPECT_EQ(std::count(cyrillic.begin(), cyrillic.end(), "'"), 0);
}

TEST(OcrAlphabets, EntriesAreLinesWithoutTheirEnds) {
  struct Case {
    std::string_view text;
    std::vector<std::string> entries;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},    // an empty line is an entry of its own
      {"x\n \n", {"x", " "}},          // a space is an entry (the last class of some models)
      {"", {}},
      {"\n", {""}},
      {"\u00E9\r\n\u0416", {"\u00E9", "\u0416"}},
  };
  for (const auto& c : cases) EXPECT_EQ(alphabet_entries(c.text), c.entries) << c.text;
}

TEST(OcrModelDirs, CandidatesInOrder) {
  const auto exe = exe_dir();
  // The order matters, since the first folder with a pair wins: three places relative to the
  // executable, then the build tree. VEXA_MODELS goes in front of these four and replaces none of
  // them, hence the five below.
  const std::vector<std::filesystem::path> beside{exe / "models", exe.parent_path() / "Resources" / "models",
                                                  exe.parent_path() / "share" / "vexa" / "models",
                                                  std::filesystem::path(VEXA_BUILD_DIR) / "assets" / "models"};
  {
    ScopedEnv env("VEXA_MODELS", std::nullopt);
    EXPECT_EQ(model_dirs(), beside);
  }
  {
    ScopedEnv env("VEXA_MODELS", "relative/models/");  // kept as given
    auto dirs = model_dirs();
    ASSERT_EQ(dirs.size(), 5u);
    EXPECT_EQ(dirs[0], std::filesystem::path("relative/models/"));
    EXPECT_EQ(std::vector(dirs.begin() + 1, dirs.end()), beside);
  }
}

// Both files must be there in the same form; when both pairs are complete the .onnx one is taken.
TEST(OcrModelDirs, PairInAFolderIsOneFormOrTheOther) {
  enum Want { None, Onnx, Own };
  struct Case {
    std::vector<const char*> files;
    Want want;
  } cases[] = {
      {{"text-detection.onnx", "text-recognition.onnx"}, Onnx},
      {{"text-detection.ort", "text-recognition.ort"}, Own},
      {{"text-detection.onnx", "text-recognition.onnx", "text-detection.ort", "text-recognition.ort"}, Onnx},
      {{"text-detection.onnx", "text-recognition.ort"}, None},  // never mixed
      {{"text-detection.ort", "text-recognition.onnx"}, None},
      {{"text-detection.onnx"}, None},
      {{"text-recognition.onnx", "text-recognition.ort"}, None},
      {{"TEXT-DETECTION.ONNX", "TEXT-RECOGNITION.ONNX"}, None},  // names as they must appear
      {{}, None},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* f : c.files) testing::write_file(dir / f, "m");
    const auto pair = model_pair_in(dir.path());
    SCOPED_TRACE(c.files.size());
    if (c.want == None) {
      EXPECT_FALSE(pair);
      continue;
    }
    ASSERT_TRUE(pair);
    const char* ext = c.want == Onnx ? ".onnx" : ".ort";
    EXPECT_EQ(pair->detection, dir / (std::string("text-detection") + ext));
    EXPECT_EQ(pair->recognition, dir / (std::string("text-recognition") + ext));
  }

  // A folder of the model's name is no model; a link to a file is one.
  TempDir dir;
  testing::write_file(dir / "text-detection.onnx", "m");
  std::filesystem::create_directories(dir / "text-recognition.onnx");
  EXPECT_FALSE(model_pair_in(dir.path()));
  TempDir linked;
  testing::write_file(linked / "real-det", "m");
  testing::write_file(linked / "real-rec", "m");
  std::filesystem::create_symlink(linked / "real-det", linked / "text-detection.ort");
  std::filesystem::create_symlink(linked / "real-rec", linked / "text-recognition.ort");
  ASSERT_TRUE(model_pair_in(linked.path()));
  // The path returned is the link itself and not its target. load_model goes by the extension,
  // which real-det does not have.
  EXPECT_EQ(model_pair_in(linked.path())->detection, linked / "text-detection.ort");
}

TEST(OcrModelDirs, FirstFolderWithAPairWinsWhateverItsForm) {
  // VEXA_MODELS holding only the own-form pair comes before the build tree's
  // ONNX pair.
  TempDir own;
  testing::write_file(own / "text-detection.ort", "m");
  testing::write_file(own / "text-recognition.ort", "m");
  {
    ScopedEnv env("VEXA_MODELS", own.path().string());
    const auto pair = find_model_dir();
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->detection, own / "text-detection.ort");
    EXPECT_EQ(pair->recognition, own / "text-recognition.ort");
  }
  // An incomplete mixed folder is passed over for the next candidate.
  TempDir mixed;
  testing::write_file(mixed / "text-detection.onnx", "m");
  testing::write_file(mixed / "text-recognition.ort", "m");
  ScopedEnv env("VEXA_MODELS", mixed.path().string());
  const auto pair = find_model_dir();
  // Which pair comes next depends on the machine. With models in the build tree theirs is
  // expected, which takes for granted that the three folders searched before it hold no pair.
  // Without them a pair may still come from one of those folders, and what matters is that it is
  // not the mixed one's.
  if (testing::have_models()) {
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->detection, testing::build_models() / "text-detection.onnx");
  } else if (pair) {
    EXPECT_NE(pair->detection.parent_path(), mixed.path());
  }
}

TEST(OcrModelDirs, OptionalModelsAreLookedForInEveryFolder) {
  // The first folder holds the pair but no Cyrillic recogniser; the second
  // holds one.
  TempDir first, second;
  testing::write_file(first / "text-detection.onnx", "m");
  testing::write_file(first / "text-recognition.onnx", "m");
  testing::write_file(second / kCyrillicRecognizer, "m");
  std::filesystem::create_directories(second / kLatinRecognizer);  // a folder is no model
  const std::vector<std::filesystem::path> dirs{first.path(), second.path()};
  // The pair in the first folder must not tie the optional models to it: the search goes through
  // the list for the name asked, and the first regular file of that name is the answer.
  EXPECT_EQ(find_in_dirs(dirs, kCyrillicRecognizer), second / kCyrillicRecognizer);
  EXPECT_EQ(find_in_dirs(dirs, kLatinRecognizer), std::nullopt);
  testing::write_file(first / kCyrillicRecognizer, "m");
  EXPECT_EQ(find_in_dirs(dirs, kCyrillicRecognizer), first / kCyrillicRecognizer);

  ScopedEnv env("VEXA_MODELS", second.path().string());
  EXPECT_EQ(find_in_model_dirs(kCyrillicRecognizer), second / kCyrillicRecognizer);
}

TEST(OcrModelDirs, DetectorFileFollowsTheVariableOrTheFolders) {
  TempDir models;
  testing::write_file(models / kPpocrDetector, "m");
  TempDir other;
  testing::write_file(other / "chosen.onnx", "m");
  // The folder holds a detector through all the cases, so a result of none shows that the variable
  // switched the folder search off, and not that there was nothing to find.
  ScopedEnv folder("VEXA_MODELS", models.path().string());
  struct Case {
    std::optional<std::string> variable;
    std::optional<std::filesystem::path> file;
  } cases[] = {
      {std::nullopt, models / kPpocrDetector},
      {(other / "chosen.onnx").string(), other / "chosen.onnx"},
      {(other / "missing.onnx").string(), std::nullopt},  // the folders are not searched then
      {other.path().string(), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VEXA_PPOCR_DET", c.variable);
    EXPECT_EQ(ppocr_detector_file(), c.file) << c.variable.value_or("(unset)");
  }
}

// The first call of ppocr_detector settles the answer for the rest of the process, so nothing run
// earlier in it may call the function with a detector within reach, and code run later gets null
// as well. The file in the folder is a valid Identity graph, so where the runtime is present the
// second null comes from the kept answer and not from a bad file.
TEST(OcrModelDirs, DetectorNamedByAMissingFileIsNoneForTheProcess) {
  TempDir models;
  testing::write_file(models / kPpocrDetector, OnnxWriter::model({{"Identity", {"x"}, {"y"}, "copy"}},
                                                                 {{"x", 1, {1}}}, {{"y", 1, {1}}}));
  ScopedEnv folder("VEXA_MODELS", models.path().string());
  {
    ScopedEnv env("VEXA_PPOCR_DET", (models / "missing.onnx").string());
    EXPECT_EQ(ppocr_detector(), nullptr);
  }
  // Decided once: a loadable detector found later is not taken.
  EXPECT_EQ(ppocr_detector(), nullptr);
}

TEST(OcrModels, LoadModelRefusesOtherFormsAndNamesCorruptFiles) {
  TempDir dir;
  testing::write_file(dir / "list.txt", "a\nb\n");
  // The extension is judged before the runtime is needed, so this part comes ahead of the skip and
  // runs without one.
  auto txt = load_model(dir / "list.txt");
  ASSERT_FALSE(txt);
  EXPECT_EQ(txt.error().message(),
            "loading " + (dir / "list.txt").string() + ": unknown model form (expected .onnx or .ort)");
  if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime";
  // The name is right and the bytes are no model, so the failure comes from loading. The reason
  // given after the path is not compared, just the start of the message.
  testing::write_file(dir / "text-detection.onnx", std::string(64, '\x7f'));
  auto corrupt = load_model(dir / "text-detection.onnx");
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().kind, Error::Kind::Load);
  EXPECT_TRUE(corrupt.error().message().starts_with("loading " + (dir / "text-detection.onnx").string() + ": "))
      << corrupt.error().message();
}

// The model needs one class more than the alphabet has entries, for the blank: 97 classes fit the
// 96 default characters, and a list of a, b and space fits 4. A last dimension of -1 leaves
// nothing to compare, so the alphabet is accepted.
TEST(OcrModels, RecognitionAlphabetMustMatchTheModelsClasses) {
  if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime";
  struct Case {
    std::optional<std::string> list;  // text-recognition.txt beside the model
    std::int64_t classes;             // -1: a free dimension
    std::optional<std::size_t> entries;
    std::string error;
  } cases[] = {
      {std::nullopt, 97, 96, ""},
      {std::nullopt, -1, 96, ""},
      {std::nullopt, 96, std::nullopt,
       "loading ocr engine: the recognition model has 96 classes, its alphabet 96 entries + blank"},
      {"a\nb\n \n", 4, 3, ""},
      {"a\nb\n \n", 97, std::nullopt,
       "loading ocr engine: the recognition model has 97 classes, its alphabet 3 entries + blank"},
      {"", -1, 0, ""},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::write_file(dir / "text-recognition.onnx", classes_model(c.classes));
    // A list beside the model takes the place of the built-in alphabet, and the class check runs
    // against it: 97 classes fit the default but are refused with a list of 3 entries.
    if (c.list) testing::write_file(dir / kRecognitionCharacters, *c.list);
    auto model = load_model(dir / "text-recognition.onnx");
    ASSERT_TRUE(model) << model.error().message();
    auto alphabet = recognition_alphabet(dir / "text-recognition.onnx", **model);
    SCOPED_TRACE(::testing::Message() << c.list.value_or("(default)") << " " << c.classes);
    if (c.entries) {
      ASSERT_TRUE(alphabet) << alphabet.error().message();
      EXPECT_EQ(alphabet->size(), *c.entries);
    } else {
      ASSERT_FALSE(alphabet);
      EXPECT_EQ(alphabet.error().message(), c.error);
    }
  }
  // The default alphabet is split into its characters, the euro sign one of them.
  TempDir dir;
  testing::write_file(dir / "text-recognition.onnx", classes_model(97));
  auto model = load_model(dir / "text-recognition.onnx");
  ASSERT_TRUE(model);
  auto alphabet = recognition_alphabet(dir / "text-recognition.onnx", **model);
  ASSERT_TRUE(alphabet);
  EXPECT_EQ((*alphabet)[0], " ");
  // The space, ten digits and 32 marks take indices 0 to 42, which puts the euro sign at 43. Its
  // three bytes make one entry, which is how 98 bytes give 96 entries.
  EXPECT_EQ((*alphabet)[43], "\u20AC");
  EXPECT_EQ(alphabet->back(), "z");
}

TEST(OcrModels, BuildBackendStopsAtTheFirstModelThatFails) {
  if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime";
  TempDir dir;
  testing::write_file(dir / "good.onnx", classes_model(10));
  testing::write_file(dir / "bad.onnx", "not a model");
  struct Case {
    const char* detection;
    const char* recognition;
    // The file or step at fault. A bad detection model is reported even when the recognition file
    // is missing too, and the alphabet check comes last, once both models have loaded: 10 classes
    // against the 97 that 96 characters need.
    std::string what;
  } cases[] = {
      {"bad.onnx", "good.onnx", (dir / "bad.onnx").string()},
      {"bad.onnx", "absent.onnx", (dir / "bad.onnx").string()},
      {"good.onnx", "bad.onnx", (dir / "bad.onnx").string()},
      {"good.onnx", "absent.onnx", (dir / "absent.onnx").string()},
      {"good.onnx", "list.txt", (dir / "list.txt").string()},
      // Ten classes for the 96-character default alphabet.
      {"good.onnx", "good.onnx", "ocr engine"},
  };
  // On one thread the models are loaded one after the other, on several
  // side by side: the failure named is the same.
  for (unsigned threads : {1u, 4u}) {
    set_engine_threads(threads);
    for (const auto& c : cases) {
      auto backend = build_backend(dir / c.detection, dir / c.recognition);
      ASSERT_FALSE(backend) << c.detection << " " << c.recognition << " on " << threads;
      EXPECT_EQ(backend.error().kind, Error::Kind::Load);
      EXPECT_EQ(backend.error().what, c.what) << "on " << threads;
    }
  }
  // The thread count is kept outside this test, so the 4 of the last round must not stay for the
  // tests after it.
  set_engine_threads(0);
}

TEST(OcrModels, NoPairAnywhereIsModelsMissing) {
  if (testing::have_models()) GTEST_SKIP() << "the build tree's models are always a candidate";
  TempDir empty;
  ScopedEnv env("VEXA_MODELS", empty.path().string());
  auto backend = load_backend();
  ASSERT_FALSE(backend);
  EXPECT_EQ(backend.error().kind, Error::Kind::ModelsMissing);
}

TEST(OcrModels, BackendFromTheBuildTreesModels) {
  if (!testing::have_models()) GTEST_SKIP() << "the build tree has no models or runtime (run scripts/setup)";
  TempDir extra;
  // The extra folder is searched first but holds no pair, so the two required models come from a
  // later folder while optional ones are still looked for here. That is how the broken file below
  // reaches the back end.
  ScopedEnv env("VEXA_MODELS", extra.path().string());
  auto backend = load_backend();
  ASSERT_TRUE(backend) << backend.error().message();
  EXPECT_EQ((*backend)->name(), kEngineLabel);
  EXPECT_TRUE((*backend)->available());
  EXPECT_FALSE((*backend)->cyrillic);
  EXPECT_FALSE((*backend)->latin);

  // A broken optional recogniser in any folder fails the whole back end
  // with its path; once it is gone the back end loads again.
  testing::write_file(extra / kLatinRecognizer, "broken");
  auto broken = load_backend();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, Error::Kind::Load);
  EXPECT_EQ(broken.error().what, (extra / kLatinRecognizer).string());
  // load_backend looks at the folders anew when called again, unlike ppocr_detector, so removing
  // the file is enough.
  std::filesystem::remove(extra / kLatinRecognizer);
  EXPECT_TRUE(load_backend());
}

TEST(OcrModels, AnRgbaPageIsKeptGreyUnlessAChannelDiffers) {
  if (!testing::have_runtime()) GTEST_SKIP() << "the build tree has no inference runtime";
  // Two classes fit the one-entry alphabet plus the blank. Detection and recognition can share
  // these bytes because the test goes no further than the prepared pixels.
  const std::string bytes = classes_model(2);
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto detection = Model::load_onnx("detection", span);
  auto recognition = Model::load_onnx("recognition", span);
  ASSERT_TRUE(detection && recognition);
  auto engine = TextEngine::create(*detection, *recognition, {"a"});
  ASSERT_TRUE(engine) << engine.error();
  // Three pixels of a 3 x 1 image; alpha is never read.
  struct Case {
    std::vector<std::uint8_t> rgba;
    std::uint32_t channels;
    std::vector<std::uint8_t> pixels;
  };
  // Greyness is decided for the whole page: one pixel with unequal channels keeps it as RGB, 9
  // bytes here instead of 3. The last case differs by 1, 50 against 51, so there is no tolerance.
  const Case cases[] = {
      {{0, 0, 0, 255, 128, 128, 128, 0, 255, 255, 255, 7}, 1, {0, 128, 255}},
      // Only red, only green, or only blue set apart: kept as RGB.
      {{9, 9, 9, 255, 200, 100, 100, 255, 1, 1, 1, 255}, 3, {9, 9, 9, 200, 100, 100, 1, 1, 1}},
      {{9, 9, 9, 255, 100, 200, 100, 255, 1, 1, 1, 255}, 3, {9, 9, 9, 100, 200, 100, 1, 1, 1}},
      {{9, 9, 9, 255, 50, 50, 51, 255, 1, 1, 1, 255}, 3, {9, 9, 9, 50, 50, 51, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    auto input = (*engine)->prepare_rgba(c.rgba, 3, 1);
    ASSERT_TRUE(input) << input.error();
    const TextEngine::Pixels pixels = TextEngine::input_pixels(**input);
    EXPECT_EQ(pixels.channels, c.channels);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.bytes.begin(), pixels.bytes.end()), c.pixels);
  }
}

TEST(OcrModels, LanguagesListEachCodeOnce) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const Pairs fixed{{"en", "English"}, {"ru", "Russian"}, {"es", "Spanish"}};
  ModelBackend backend;
  EXPECT_EQ(backend.languages(), fixed);
  // Whichever recognisers are loaded, each language is listed once.
  backend.latin = LineRecognizer{};
  EXPECT_EQ(backend.languages(), fixed);
  backend.cyrillic = LineRecognizer{};
  EXPECT_EQ(backend.languages(), fixed);
  EXPECT_EQ(backend.name(), "vexa");
}

}  // namespace
}  // namespace vexa::ocr
