#pragma once
// The four search dialogs on the shared frame. Video and Raw Search share CSigDuplicate; its
// kind text ("Video" or "Raw") names the dialog and the folders of the carved files.

#include "search/CSearchDialog.h"

namespace pellorin::gui {

class CBasicSearch : public CSearchDialog {
    Q_OBJECT
  public:
    explicit CBasicSearch(SearchEnvironment env, QWidget* parent = nullptr)
        : CSearchDialog(SearchMode::Basic, "Basic Search", std::move(env), parent) {}
};

class CDeepSearch : public CSearchDialog {
    Q_OBJECT
  public:
    explicit CDeepSearch(SearchEnvironment env, QWidget* parent = nullptr)
        : CSearchDialog(SearchMode::Deep, "Deep Search", std::move(env), parent) {}
};

class CRawSearch : public CSearchDialog {
    Q_OBJECT
  public:
    explicit CRawSearch(SearchEnvironment env, QWidget* parent = nullptr)
        : CSearchDialog(SearchMode::Photo, "Photo Search", std::move(env), parent) {}
};

class CSigDuplicate : public CSearchDialog {
    Q_OBJECT
  public:
    CSigDuplicate(const QString& kind, SearchEnvironment env, QWidget* parent = nullptr)
        : CSearchDialog(kind == "Video" ? SearchMode::Video : SearchMode::Raw, kind + " Search",
                        std::move(env), parent),
          kind_(kind) {}
    const QString& kind() const { return kind_; }

  private:
    QString kind_;
};

// The dialog of `mode` (1..5); null for any other mode.
CSearchDialog* makeSearchDialog(SearchMode mode, SearchEnvironment env, QWidget* parent = nullptr);

}  // namespace pellorin::gui
