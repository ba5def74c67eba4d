#include "platform/ui/Pasteboard.h"

namespace platform {

namespace {

// The stand-in when no display shares the selections: each keeps the text last set in this process.
class LocalOwner : public Pasteboard::Owner {
public:
    void setString(Pasteboard::Kind kind, const std::string& text) override { slot(kind) = text; }
    void requestString(Pasteboard::Kind kind, Pasteboard::Reply reply) override { reply(slot(kind)); }

private:
    std::optional<std::string>& slot(Pasteboard::Kind kind) {
        return kind == Pasteboard::Kind::Clipboard ? clipboard_ : primary_;
    }
    std::optional<std::string> clipboard_;
    std::optional<std::string> primary_;
};

std::shared_ptr<Pasteboard::Owner>& owner() {
    static std::shared_ptr<Pasteboard::Owner> current = std::make_shared<LocalOwner>();
    return current;
}

}  // namespace

Pasteboard& Pasteboard::clipboard() {
    static Pasteboard board(Kind::Clipboard);
    return board;
}

Pasteboard& Pasteboard::primary() {
    static Pasteboard board(Kind::Primary);
    return board;
}

void Pasteboard::setString(const std::string& text) {
    // Held while it runs: an owner replaced from inside its own call stays alive until it returns.
    std::shared_ptr<Owner> current = owner();
    current->setString(kind_, text);
}

void Pasteboard::requestString(Reply reply) {
    std::shared_ptr<Owner> current = owner();
    current->requestString(kind_, std::move(reply));
}

void Pasteboard::setOwner(std::shared_ptr<Owner> newOwner) {
    owner() = newOwner ? std::move(newOwner) : std::make_shared<LocalOwner>();
}

void Pasteboard::resetForTesting() { owner() = std::make_shared<LocalOwner>(); }

}  // namespace platform
