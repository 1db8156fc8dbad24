// The text storage: an editable attributed string that tells its layout
// managers about every change.
//
// Changes are gathered between beginEditing() and endEditing() (which nest)
// and reported once when the outermost bracket closes; a change made outside
// any bracket is reported at once. A report carries the edit mask (characters
// and/or attributes), the edited range in the new text, the change in length
// and the invalidated range (the edited range widened to whole paragraphs).
#pragma once

#include "kit/textsystem/AttributedString.h"

#include <QList>
#include <functional>
#include <vector>

namespace kit {

class TextStorage;

// What a text storage notifies: layout managers implement it.
class TextStorageObserver {
public:
    virtual ~TextStorageObserver();
    virtual void textStorageEdited(TextStorage* storage, unsigned editedMask, Range newCharRange,
                                   qsizetype changeInLength, Range invalidatedCharRange) = 0;
    // Sent when the storage is destroyed while the observer is still attached.
    virtual void textStorageWillBeDestroyed(TextStorage* storage) {}
};

class TextStorage : public MutableAttributedString {
public:
    // Edit mask values, as the platform names them.
    static constexpr unsigned TextStorageEditedAttributes = EditedAttributes;
    static constexpr unsigned TextStorageEditedCharacters = EditedCharacters;

    TextStorage();
    explicit TextStorage(const QString& string, const Attributes& attributes = {});
    explicit TextStorage(const AttributedString& string);
    // A storage is an object with observers: copies are made from its
    // contents (TextStorage(static_cast<const AttributedString&>(s)) or
    // MutableAttributedString(s)), never by copying the storage itself.
    TextStorage(const TextStorage&) = delete;
    TextStorage& operator=(const TextStorage&) = delete;
    ~TextStorage() override;

    void beginEditing() override;
    void endEditing() override;
    int editingDepth() const { return editingDepth_; }

    // Records a change. Called by every change of the contents; callers that
    // change the text by other means may call it themselves. Outside an
    // editing bracket the change is processed at once.
    void edited(unsigned editedMask, Range range, qsizetype changeInLength);
    // The pending change, valid between the first edited() of a batch and
    // the end of its processing.
    unsigned editedMask() const;
    // Grows with every change of characters or attributes: two equal
    // readings mean the text is as it was (what was made from it, such as
    // its file form, still holds).
    quint64 changeCount() const { return changeCount_; }
    Range editedRange() const;      // location Range::NotFound when nothing is pending
    qsizetype changeInLength() const;

    // Layout managers are not owned; each removes itself before it goes.
    // Adding or removing one while a change is being reported is safe: one
    // added meanwhile hears from the next change on, one removed hears no more.
    void addLayoutManager(TextStorageObserver* observer);
    void removeLayoutManager(TextStorageObserver* observer);
    const QList<TextStorageObserver*>& layoutManagers() const { return observers_; }

    // Called after the layout managers heard of a processed change.
    void setDidProcessEditingHandler(std::function<void(TextStorage*)> handler) {
        didProcessEditing_ = std::move(handler);
    }

    // Widens a range to the whole paragraphs it touches.
    Range paragraphRangeForRange(Range range) const;

protected:
    void didEdit(unsigned mask, Range range, qsizetype delta) override;
    // Reports the pending change to every layout manager.
    virtual void processEditing();

private:
    int editingDepth_ = 0;
    struct Change {
        unsigned mask = 0;
        Range range{};
        qsizetype delta = 0;
    };
    bool hasPending_ = false;
    bool processing_ = false;
    quint64 changeCount_ = 0;
    Change pending_;   // gathered since the last report
    Change current_;   // the one being reported
    QList<TextStorageObserver*> observers_;
    std::function<void(TextStorage*)> didProcessEditing_;
};

} // namespace kit
