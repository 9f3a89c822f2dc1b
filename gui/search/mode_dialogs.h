// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four search dialogs on the shared frame, each with what its mode does differently: the
// Basic Search takes the whole partition, the Deep Search asks for the file-system type, the
// carving searches ask for a destination folder. Basic and Deep leave a result tree that may be
// kept as a recovery log. Video and Raw Search share CSigDuplicate; its kind text ("Video" or
// "Raw") names the dialog and the folders of the carved files.

#include "search/CSearchDialog.h"
#include "search/carve_parts.h"

namespace pellorin::gui {

// What Basic and Deep Search share: the result tree they leave, the summary's ending, and the
// recovery-log question before the results are left behind.
class CTreeSearch : public CSearchDialog {
    Q_OBJECT
  public:
    using CSearchDialog::CSearchDialog;

  protected:
    bool keepsResultTree() const override { return true; }
    QString scanEnded(ScanEnding ending, QString text) override;
    bool mayLeaveResults() override;
};

class CBasicSearch : public CTreeSearch {
    Q_OBJECT
  public:
    explicit CBasicSearch(SearchEnvironment env, QWidget* parent = nullptr);

  protected:
    // The Basic Search reads the selected partition as a whole.
    std::optional<QString> takeRange() override { return std::nullopt; }
};

class CDeepSearch : public CTreeSearch {
    Q_OBJECT
  public:
    explicit CDeepSearch(SearchEnvironment env, QWidget* parent = nullptr);

  protected:
    bool readyToStart() override;
    void fillScanOptions(ScanOptions& options) const override;
    // A formatted card read through its volume may hold older file systems inside it.
    bool searchesInsideVolumes() const override { return true; }
};

// What the three carving searches share: the destination, the Thorough and whole-sector
// check boxes and (Video, Raw) the type list before the scan; the thumbnails or the found-file
// list, with "Open Containing Folder", while and after it.
class CCarveSearch : public CSearchDialog {
    Q_OBJECT
  public:
    CCarveSearch(SearchMode mode, CarveKind kind, const QString& caption, SearchEnvironment env,
                 QWidget* parent = nullptr);
    CCarveOptions* carveOptions() const { return carveOptions_; }
    CCarvePanel* carvePanel() const { return carvePanel_; }

  protected:
    std::optional<QString> checkOptions() override;
    void fillScanOptions(ScanOptions& options) const override;
    void scanStarting() override;
    void resultsLeft() override;
    QString scanEnded(ScanEnding ending, QString text) override;

  private:
    CCarveOptions* carveOptions_;
    CCarvePanel* carvePanel_;
};

class CRawSearch : public CCarveSearch {
    Q_OBJECT
  public:
    explicit CRawSearch(SearchEnvironment env, QWidget* parent = nullptr);
};

class CSigDuplicate : public CCarveSearch {
    Q_OBJECT
  public:
    CSigDuplicate(const QString& kind, SearchEnvironment env, QWidget* parent = nullptr);
    const QString& kind() const { return kind_; }

  protected:
    // Video and Raw Search need a start sector typed in.
    std::optional<QString> takeRange() override { return takeTypedRange(true); }

  private:
    QString kind_;
};

// The dialog of `mode` (1..5); null for any other mode.
CSearchDialog* makeSearchDialog(SearchMode mode, SearchEnvironment env, QWidget* parent = nullptr);

}  // namespace pellorin::gui
