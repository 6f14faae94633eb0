// The settings holder for this window: the lock screen and its pad, the PIN dialogs, the
// preferences, the idle lock and the settings wipes' progress, plus their actions. Fed by
// snapshots; actions go to the settings adapter. Lives on the UI thread.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "bridge/SettingsActions.h"
#include "bridge/SettingsSnapshot.h"
#include "bridge/SnapshotReplace.h"

namespace qm::ui {

class SettingsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Part of the bridge.")
  Q_PROPERTY(bool locked READ locked NOTIFY changed)
  Q_PROPERTY(bool passlockEnabled READ passlockEnabled NOTIFY changed)
  Q_PROPERTY(bool passlockPlusEnabled READ passlockPlusEnabled NOTIFY changed)
  Q_PROPERTY(bool blank READ blank NOTIFY changed)
  Q_PROPERTY(bool secureKeyboard READ secureKeyboard NOTIFY changed)
  Q_PROPERTY(bool haptics READ haptics NOTIFY changed)
  Q_PROPERTY(int lockFilled READ lockFilled NOTIFY changed)
  Q_PROPERTY(QString lockError READ lockError NOTIFY changed)
  Q_PROPERTY(bool pinDialogOpen READ pinDialogOpen NOTIFY changed)
  Q_PROPERTY(bool pinDialogPlus READ pinDialogPlus NOTIFY changed)
  Q_PROPERTY(bool pinDialogDisabling READ pinDialogDisabling NOTIFY changed)
  Q_PROPERTY(int pinDialogStep READ pinDialogStep NOTIFY changed)
  Q_PROPERTY(QString pinDialogTitle READ pinDialogTitle NOTIFY changed)
  Q_PROPERTY(QString pinDialogWarning READ pinDialogWarning NOTIFY changed)
  Q_PROPERTY(QString pinDialogWarningBold READ pinDialogWarningBold NOTIFY changed)
  Q_PROPERTY(QString pinDialogPrompt READ pinDialogPrompt NOTIFY changed)
  Q_PROPERTY(int pinDialogFilled READ pinDialogFilled NOTIFY changed)
  Q_PROPERTY(QString pinDialogError READ pinDialogError NOTIFY changed)
  Q_PROPERTY(int autoLockMinutes READ autoLockMinutes NOTIFY changed)
  Q_PROPERTY(bool wiping READ wiping NOTIFY changed)
  Q_PROPERTY(bool wipePlus READ wipePlus NOTIFY changed)
  Q_PROPERTY(double wipeProgress READ wipeProgress NOTIFY changed)

 public:
  using QObject::QObject;

  bool locked() const { return snapshot_.locked; }
  bool passlockEnabled() const { return snapshot_.passlockEnabled; }
  bool passlockPlusEnabled() const { return snapshot_.passlockPlusEnabled; }
  bool blank() const { return snapshot_.blank; }
  bool secureKeyboard() const { return snapshot_.secureKeyboard; }
  bool haptics() const { return snapshot_.haptics; }
  int lockFilled() const { return snapshot_.lockFilled; }
  QString lockError() const { return snapshot_.lockError; }
  bool pinDialogOpen() const { return snapshot_.pinDialog.open; }
  bool pinDialogPlus() const { return snapshot_.pinDialog.plus; }
  bool pinDialogDisabling() const { return snapshot_.pinDialog.disabling; }
  int pinDialogStep() const { return snapshot_.pinDialog.step; }
  QString pinDialogTitle() const { return snapshot_.pinDialog.title; }
  QString pinDialogWarning() const { return snapshot_.pinDialog.warning; }
  QString pinDialogWarningBold() const { return snapshot_.pinDialog.warningBold; }
  QString pinDialogPrompt() const { return snapshot_.pinDialog.prompt; }
  int pinDialogFilled() const { return snapshot_.pinDialog.filled; }
  QString pinDialogError() const { return snapshot_.pinDialog.error; }
  int autoLockMinutes() const { return snapshot_.autoLockMinutes; }
  bool wiping() const { return snapshot_.wiping; }
  bool wipePlus() const { return snapshot_.wipePlus; }
  double wipeProgress() const { return snapshot_.wipeProgress; }

  Q_INVOKABLE void lockDigit(int digit) {
    if (actions_) actions_->lockDigit(digit);
  }
  Q_INVOKABLE void lockBackspace() {
    if (actions_) actions_->lockBackspace();
  }
  Q_INVOKABLE void openPinDialog(bool plus, bool disable) {
    if (actions_) actions_->openPinDialog(plus, disable);
  }
  Q_INVOKABLE void pinDigit(int digit) {
    if (actions_) actions_->pinDigit(digit);
  }
  Q_INVOKABLE void pinBackspace() {
    if (actions_) actions_->pinBackspace();
  }
  Q_INVOKABLE void cancelPinDialog() {
    if (actions_) actions_->cancelPinDialog();
  }
  Q_INVOKABLE void setAutoLockMinutes(int minutes) {
    if (actions_) actions_->setAutoLockMinutes(minutes);
  }
  Q_INVOKABLE void lockForIdle() {
    if (actions_) actions_->lockForIdle();
  }
  Q_INVOKABLE void powerWipe(bool includeServer) {
    if (actions_) actions_->powerWipe(includeServer);
  }
  Q_INVOKABLE void hapticTick() {
    if (actions_) actions_->hapticTick();
  }
  Q_INVOKABLE void hapticError() {
    if (actions_) actions_->hapticError();
  }

  void setActions(SettingsActions* actions) { actions_ = actions; }
  void apply(const SettingsSnapshot& next) {
    if (replaceSnapshot(snapshot_, next)) Q_EMIT changed();
  }

 Q_SIGNALS:
  void changed();

 private:
  SettingsSnapshot snapshot_;
  SettingsActions* actions_ = nullptr;
};

}  // namespace qm::ui
