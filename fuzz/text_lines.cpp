// The panel's line rules: parsing, and random sequences of appends and deletions checked
// against a plain list of lines.
// Input: a document, then the operations (read by FuzzedDataProvider).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "core/TextLines.h"

namespace {

using kx70::fuzz::Require;
using Model = std::vector<std::string>;

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// The text cut at every CR LF, lone CR and lone LF: one piece more than it has breaks.
Model Pieces(std::string_view text) {
    Model pieces(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsBreak(text[i])) {
            pieces.back() += text[i];
            continue;
        }
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        pieces.emplace_back();
    }
    return pieces;
}

// A document's lines: its final empty line does not count.
Model LinesOfDocument(std::string_view text) {
    Model lines = Pieces(text);
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

std::string_view AsShown(std::string_view line) { return line.substr(0, kx70::kMaxLineBytes); }

bool LineMatches(const kx70::TextLines& lines, const Model& model, std::size_t index) {
    const std::string_view line = lines.Line(static_cast<std::int32_t>(index));
    return line.size() <= kx70::kMaxLineBytes && line == AsShown(model[index]);
}

// Cheap enough for every step: the count, both ends and the lines outside the count.
void CheckEnds(const kx70::TextLines& lines, const Model& model) {
    Require(lines.Count() == static_cast<std::int32_t>(model.size()), "the count follows the model");
    Require(lines.Line(-1).empty() && lines.Line(lines.Count()).empty(), "lines outside the count read empty");
    if (model.empty()) return;
    Require(LineMatches(lines, model, 0) && LineMatches(lines, model, model.size() - 1),
            "the first and last lines follow the model");
}

void CheckAllLines(const kx70::TextLines& lines, const Model& model) {
    CheckEnds(lines, model);
    for (std::size_t i = 0; i < model.size(); ++i) Require(LineMatches(lines, model, i), "every line follows the model");
}

void CheckReparse(const kx70::TextLines& lines, const Model& model) {
    const kx70::TextLines reparsed = kx70::TextLines::Parse(std::string(lines.Bytes()));
    Require(reparsed.Bytes() == lines.Bytes(), "parsing keeps the bytes");
    CheckAllLines(reparsed, model);
}

enum class Step { AppendText, AppendOwnLine, DeleteFirstLine, Clear };

Step NextStep(FuzzedDataProvider& input) {
    // Clearing throws the built-up state away, so it comes rarely.
    switch (input.ConsumeIntegralInRange(0, 15)) {
        case 0: return Step::Clear;
        case 1: case 2: case 3: case 4: return Step::AppendOwnLine;
        case 5: case 6: case 7: case 8: case 9: return Step::DeleteFirstLine;
        default: return Step::AppendText;
    }
}

void Apply(Step step, FuzzedDataProvider& input, kx70::TextLines& lines, Model& model) {
    switch (step) {
        case Step::AppendText: {
            const std::string text = input.ConsumeRandomLengthString(8192);
            lines.AppendLine(text);
            for (std::string& piece : Pieces(text)) model.push_back(std::move(piece));
            break;
        }
        case Step::AppendOwnLine: {
            // A panel copying one of its own lines hands over a view into itself.
            const auto index = static_cast<std::int32_t>(input.ConsumeIntegral<std::uint16_t>() % (model.size() + 1));
            const std::string expected(lines.Line(index));
            lines.AppendLine(lines.Line(index));
            model.push_back(expected);
            break;
        }
        case Step::DeleteFirstLine:
            lines.DeleteFirstLine();
            if (!model.empty()) model.erase(model.begin());
            break;
        case Step::Clear:
            lines.Clear();
            model.clear();
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string document = input.ConsumeRandomLengthString(size);
    kx70::TextLines lines = kx70::TextLines::Parse(document);
    Model model = LinesOfDocument(document);
    Require(lines.Bytes() == document, "parsing keeps the bytes");
    CheckAllLines(lines, model);
    CheckReparse(lines, model);

    while (input.remaining_bytes() > 0) {
        Apply(NextStep(input), input, lines, model);
        CheckEnds(lines, model);
    }
    CheckAllLines(lines, model);
    CheckReparse(lines, model);
    return 0;
}
