// SPDX-License-Identifier: Apache-2.0
#include "internal/BackgroundSave.h"

#include "SecretString.h"
#include "internal/SealedWrite.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <new>
#include <utility>

namespace plumewick::document::internal {

namespace {

// UTF-16 units per piece: a few dozen microseconds of work.
constexpr qsizetype kPieceUnits = 64 * 1024;
// Reading, encoding and the rest of a turn stay well under the 50 ms at which
// a window starts to feel stuck.
constexpr int kTurnBudgetMs = 10;
// While a load is under way, how often to look whether it has ended.
constexpr int kWaitingIntervalMs = 15;
// A user typing near the top of a long document would start the copy over
// with every key; after this many starts it is taken in one go.
constexpr int kRestartsBeforeTakingAtOnce = 3;

class StringReader final : public TextReader {
public:
    explicit StringReader(QString text)
        : text_(std::move(text)) {}
    ~StringReader() override { wipeSecret(text_); }

    bool isReady() const override { return true; }
    void makeReady() override {}
    bool isStale() const override { return false; }
    void restart() override { position_ = 0; }
    bool readPiece(QString& out, qsizetype maxUnits) override {
        if (position_ >= text_.size())
            return false;
        qsizetype stop = std::min(text_.size(), position_ + maxUnits);
        if (stop < text_.size() && text_[stop - 1].isHighSurrogate())
            ++stop;
        out.append(QStringView(text_).sliced(position_, stop - position_));
        position_ = stop;
        return true;
    }

private:
    QString text_;
    qsizetype position_ = 0;
};

} // namespace

std::unique_ptr<TextReader> readerOf(const QString& text) {
    return std::make_unique<StringReader>(text);
}

BackgroundSave::BackgroundSave(std::unique_ptr<TextReader> reader, QString path, QStringView password,
                               FileSeams seams, QObject* parent)
    : QObject(parent)
    , reader_(std::move(reader))
    , path_(std::move(path))
    , seams_(std::move(seams)) {
    try {
        password_ = passwordUtf8Of(password);
    } catch (const std::bad_alloc&) {
        reader_.reset(); // start() reports the failure
    }
    turns_.setInterval(0);
    connect(&turns_, &QTimer::timeout, this, &BackgroundSave::readForOneTurn);
}

BackgroundSave::~BackgroundSave() {
    if (worker_.joinable())
        worker_.join();
    wipe();
}

void BackgroundSave::start() {
    if (reader_ == nullptr) {
        fail();
        return;
    }
    readForOneTurn();
    if (reader_ != nullptr && !turns_.isActive())
        turns_.start();
}

void BackgroundSave::takeRestNow() {
    if (reader_ == nullptr)
        return;
    turns_.stop();
    reader_->makeReady();
    readUntil([] { return false; });
}

void BackgroundSave::finishNow() {
    takeRestNow();
    if (worker_.joinable())
        workerDone();
    else if (failurePending_)
        reportFailure();
}

void BackgroundSave::readForOneTurn() {
    if (!reader_->isReady()) {
        turns_.setInterval(kWaitingIntervalMs);
        return;
    }
    turns_.setInterval(0);
    QElapsedTimer clock;
    clock.start();
    if (restarts_ >= kRestartsBeforeTakingAtOnce) {
        readUntil([] { return false; });
        return;
    }
    readUntil([&clock] { return clock.hasExpired(kTurnBudgetMs); });
}

// Reads pieces until the text has been read (true) or stop() says so. An
// edit behind the reader starts it over: the pieces read so far belong to a
// text that is gone.
bool BackgroundSave::readUntil(const std::function<bool()>& stop) {
    try {
        for (;;) {
            if (reader_->isStale()) {
                text_.clear();
                reader_->restart();
                ++restarts_;
            }
            if (text_.size() == 0)
                seams_.beforeAllocating();
            for (;;) {
                piece_.resize(0);
                if (!reader_->readPiece(piece_, kPieceUnits))
                    break;
                text_.append(piece_);
                if (stop())
                    return false;
            }
            if (!reader_->isStale())
                break;
        }
    } catch (const std::bad_alloc&) {
        fail();
        return false;
    }
    turns_.stop();
    reader_.reset();
    piece_.resize(piece_.capacity());
    wipeSecret(piece_);
    emit snapshotTaken();
    launchWorker();
    return true;
}

void BackgroundSave::launchWorker() {
    worker_ = std::thread([this] {
        workerWritten_ = writeSealedText(path_, text_, password_.view(), seams_);
        QMetaObject::invokeMethod(this, &BackgroundSave::workerDone, Qt::QueuedConnection);
    });
}

// Once only: finishNow() may have reported before the worker's call arrives.
void BackgroundSave::workerDone() {
    if (!worker_.joinable())
        return;
    worker_.join();
    wipe();
    written_ = workerWritten_;
    emit finished(written_.has_value());
}

// Reported on a later turn, as a finished write is: the caller's state is
// settled by then.
void BackgroundSave::fail() {
    turns_.stop();
    reader_.reset();
    wipe();
    failurePending_ = true;
    QMetaObject::invokeMethod(this, &BackgroundSave::reportFailure, Qt::QueuedConnection);
}

void BackgroundSave::reportFailure() {
    if (!failurePending_)
        return;
    failurePending_ = false;
    emit finished(false);
}

void BackgroundSave::wipe() noexcept {
    text_.clear();
    password_.clear();
    if (!piece_.isEmpty() || piece_.capacity() > 0) {
        piece_.resize(piece_.capacity());
        wipeSecret(piece_);
    }
}

} // namespace plumewick::document::internal
