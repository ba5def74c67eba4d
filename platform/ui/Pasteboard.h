#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// The desktop's shared text: the clipboard (what copy, cut and paste use) and the primary selection
// (the text last selected, pasted with the middle button). A display that shares them with other
// programs installs an Owner; without one (headless) both stay within the process. Main thread only.
class Pasteboard {
public:
    enum class Kind { Clipboard, Primary };
    using Reply = std::function<void(std::optional<std::string>)>;

    // What a display backend provides: taking a selection with a text, and asking its owner for it.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void setString(Kind kind, const std::string& text) = 0;
        // Answers once, possibly later (the owner may be another program); nullopt when there is no text.
        virtual void requestString(Kind kind, Reply reply) = 0;
    };

    static Pasteboard& clipboard();
    static Pasteboard& primary();

    void setString(const std::string& text);
    // The reply runs once: at once with the process's own text, or when the owning program answers.
    void requestString(Reply reply);

    // An empty owner puts back the process-local stand-in.
    static void setOwner(std::shared_ptr<Owner> owner);
    static void resetForTesting();

private:
    explicit Pasteboard(Kind kind) : kind_(kind) {}
    Kind kind_;
};

}  // namespace platform
