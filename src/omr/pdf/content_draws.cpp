/*
 * Replays a content stream through qpdf's parser to record where XObjects and inline images are
 * drawn. Operands pile up in handleObject until an operator arrives to use and clear them. Each
 * recorded draw holds a copy of the running matrix, so a later cm or Q does not change it.
 */
#include "omr/pdf/content_draws.hpp"

namespace lumora::omr {
namespace {

class DrawCollector : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override {
        if (object.isInlineImage()) {
            draws.inline_images.push_back(ctm_);
            return;
        }
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            stack_.push_back(ctm_);
        } else if (op == "Q") {
            // An unbalanced Q is ignored, as viewers do.
            if (!stack_.empty()) ctm_ = stack_.back(), stack_.pop_back();
        } else if (op == "cm") {
            double m[6];
            if (numbers(m)) ctm_ = ctm_.after(Affine{m[0], m[1], m[2], m[3], m[4], m[5]});
        } else if (op == "Do") {
            // A Do without exactly one name operand is skipped; the rest of the stream is still
            // read.
            if (operands_.size() == 1 && operands_[0].isName()) draws.xobjects.push_back({operands_[0].getName(), ctm_});
        }
        // Operators not followed here clear too, so their operands cannot count towards the next
        // cm or Do.
        operands_.clear();
    }
    void handleEOF() override {}

    ContentDraws draws;

private:
    // False unless exactly six numbers are pending; a malformed cm then leaves the matrix as it
    // was.
    bool numbers(double (&m)[6]) {
        if (operands_.size() != 6) return false;
        for (int i = 0; i < 6; ++i) {
            if (!operands_[std::size_t(i)].isNumber()) return false;
            m[i] = operands_[std::size_t(i)].getNumericValue();
        }
        return true;
    }

    Affine ctm_;
    std::vector<Affine> stack_;
    std::vector<QPDFObjectHandle> operands_;
};

}  // namespace

ContentDraws list_content_draws(QPDFObjectHandle content) {
    DrawCollector collector;
    if (content.isStream() || content.isArray()) QPDFObjectHandle::parseContentStream(content, &collector);
    return std::move(collector.draws);
}

}  // namespace lumora::omr
