#include "platform/media/QueuePlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/runloop/RunLoop.h"

namespace platform {

namespace {

std::atomic<int> livePipelines{0};

enum class MediaState { NotStarted, Starting, Ready, Failed };
std::atomic<MediaState> mediaState{MediaState::NotStarted};

// Players given an item before GStreamer was up. Main thread only.
std::vector<std::weak_ptr<QueuePlayer>>& playersWaitingForMedia() {
    static std::vector<std::weak_ptr<QueuePlayer>> waiting;
    return waiting;
}

// Pictures go to the main loop at the end of their frame period (see Pipeline::onSample).
constexpr gint64 kDefaultFramePeriod = G_USEC_PER_SEC / 30;
constexpr gint64 kShortestFramePeriod = G_USEC_PER_SEC / 120;
constexpr gint64 kHandOverRetry = G_USEC_PER_SEC / 4;

// The decoder's own threads: one is plenty for a small video and costs the least in all.
constexpr int kDecoderThreads = 1;

// Pixels as an opaque cairo image lays them out: one native-endian word 0x··RRGGBB each.
const char* nativePixelFormat() { return G_BYTE_ORDER == G_LITTLE_ENDIAN ? "BGRx" : "xRGB"; }

// The picture's buffer, held and mapped for reading until the last frame that shows it goes (the
// mapping holds a reference of its own; the sample goes back to the sink at once).
struct MappedBuffer {
    GstVideoFrame frame{};
    ~MappedBuffer() { gst_video_frame_unmap(&frame); }
};

VideoFrameRef frameFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return nullptr;
    if (GST_VIDEO_INFO_WIDTH(&info) <= 0 || GST_VIDEO_INFO_HEIGHT(&info) <= 0) return nullptr;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return nullptr;
    auto mapped = std::make_shared<MappedBuffer>();
    mapped->frame = frame;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const double time = GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<double>(pts) / GST_SECOND : 0;
    const auto* pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0);
    return std::make_shared<const VideoFrame>(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), stride,
                                              pixels, time, std::move(mapped));
}

// The size that fits `natural` (w x h) inside the preferred box, aspect kept, never larger.
std::pair<int, int> fittedSize(int naturalWidth, int naturalHeight, int boxWidth, int boxHeight) {
    const double scale = std::min({1.0, static_cast<double>(boxWidth) / naturalWidth,
                                   static_cast<double>(boxHeight) / naturalHeight});
    return {std::max(1, static_cast<int>(std::lround(naturalWidth * scale))),
            std::max(1, static_cast<int>(std::lround(naturalHeight * scale)))};
}

}  // namespace

uint32_t VideoFrame::rgbAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    uint32_t word = 0;
    std::memcpy(&word, pixels_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(x) * 4, sizeof word);
    return word & 0xffffffu;
}

// The GStreamer side of one item. Its callbacks run on GStreamer's threads and touch only the
// mutex-guarded fields; everything else happens on the main loop through posts that hold the
// player weakly and check that this pipeline is still the player's.
struct QueuePlayer::Pipeline : std::enable_shared_from_this<QueuePlayer::Pipeline> {
    GstElement* bin = nullptr;
    GstElement* convert = nullptr;  // first element after the decoder
    GstElement* filter = nullptr;   // the caps the sink gets: format and size
    std::weak_ptr<QueuePlayer> owner;

    std::mutex mutex;
    VideoFrameRef pendingFrame;
    bool handOverPending = false;  // guarded by handOverMutex

    static inline std::mutex handOverMutex;
    // Never destroyed: a streaming thread may still hand a picture over while the process exits.
    static inline std::vector<std::weak_ptr<Pipeline>>& handOverPipelines = *new std::vector<std::weak_ptr<Pipeline>>();
    static inline gint64 handOverQueuedAt = 0;
    int naturalWidth = 0;  // in square pixels, once the decoder has said
    int naturalHeight = 0;
    int preferredWidth = 0;
    int preferredHeight = 0;

    ~Pipeline() {
        if (!bin) return;
        // Reaching the null state joins the streaming threads, so no callback runs after this.
        gst_element_set_state(bin, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(bin);
        // The decoders' pictures and buffers were many small blocks in the streaming threads'
        // heaps; with the last video gone they go back to the system instead of staying reserved.
        // That waits for the turn's end: the last pictures shown, and the buffer pools they came
        // from, go with their players and views, after this.
        if (--livePipelines == 0) {
            RunLoop::main().post([] {
                if (livePipelines == 0) malloc_trim(0);
            });
        }
    }

    void postToOwner(void (QueuePlayer::*method)()) {
        std::weak_ptr<Pipeline> self = weak_from_this();
        std::weak_ptr<QueuePlayer> player = owner;
        RunLoop::main().post([self, player, method] {
            auto pipeline = self.lock();
            auto strong = player.lock();
            if (!pipeline || !strong || strong->pipeline_ != pipeline) return;
            ((*strong).*method)();
        });
    }

    // What the sink asks for: the native pixel format in square pixels, at the preferred size once
    // both it and the video's own size are known. Called with the mutex held.
    void applyCapsLocked() {
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, nativePixelFormat(),
                                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        if (naturalWidth > 0 && naturalHeight > 0 && preferredWidth > 0 && preferredHeight > 0) {
            const auto [width, height] = fittedSize(naturalWidth, naturalHeight, preferredWidth, preferredHeight);
            gst_caps_set_simple(caps, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
        }
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }

    void setPreferredSize(int width, int height) {
        std::lock_guard<std::mutex> lock(mutex);
        if (preferredWidth == width && preferredHeight == height) return;
        preferredWidth = width;
        preferredHeight = height;
        applyCapsLocked();
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* pipeline = static_cast<Pipeline*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        VideoFrameRef frame = frameFromSample(sample);
        const gint64 period = framePeriodMicroseconds(gst_sample_get_caps(sample));
        gst_sample_unref(sample);
        if (!frame) return GST_FLOW_OK;
        {
            std::lock_guard<std::mutex> lock(pipeline->mutex);
            pipeline->pendingFrame = std::move(frame);
        }
        // Every player's pictures wait for the end of the same frame period and go over together,
        // so that a display draws once for all the videos that changed, not once per video.
        const gint64 now = g_get_monotonic_time();
        g_usleep(static_cast<gulong>((now / period + 1) * period - now));
        pipeline->handOver();
        return GST_FLOW_OK;
    }

    static gint64 framePeriodMicroseconds(GstCaps* caps) {
        GstVideoInfo info;
        if (!caps || !gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FPS_N(&info) <= 0 ||
            GST_VIDEO_INFO_FPS_D(&info) <= 0) {
            return kDefaultFramePeriod;
        }
        const gint64 period = G_USEC_PER_SEC * GST_VIDEO_INFO_FPS_D(&info) / GST_VIDEO_INFO_FPS_N(&info);
        return std::clamp(period, kShortestFramePeriod, kDefaultFramePeriod);
    }

    // At most one hand-over is queued for all players: a slow main loop sees each one's newest
    // picture, never a backlog. A queued one that never ran (a test dropped the loop's posts) is
    // queued again after a while.
    void handOver() {
        std::lock_guard<std::mutex> lock(handOverMutex);
        if (!handOverPending) {
            handOverPending = true;
            handOverPipelines.push_back(weak_from_this());
        }
        const gint64 now = g_get_monotonic_time();
        if (handOverQueuedAt && now - handOverQueuedAt < kHandOverRetry) return;
        handOverQueuedAt = now;
        RunLoop::main().post(&Pipeline::deliverPendingFrames);
    }

    static void deliverPendingFrames() {
        std::vector<std::weak_ptr<Pipeline>> ready;
        {
            std::lock_guard<std::mutex> lock(handOverMutex);
            ready.swap(handOverPipelines);
            handOverQueuedAt = 0;
            for (const auto& weak : ready) {
                if (auto pipeline = weak.lock()) pipeline->handOverPending = false;
            }
        }
        for (const auto& weak : ready) {
            auto pipeline = weak.lock();
            auto player = pipeline ? pipeline->owner.lock() : nullptr;
            if (player && player->pipeline_ == pipeline) player->deliverFrame();
        }
    }

    static void onEndOfStream(GstAppSink*, gpointer data) {
        static_cast<Pipeline*>(data)->postToOwner(&QueuePlayer::handleEndOfStream);
    }

    static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            static_cast<Pipeline*>(data)->postToOwner(&QueuePlayer::handleError);
        }
        return GST_BUS_DROP;
    }

    // The decoder's pads appear once the file's streams are known; only a video stream is linked,
    // and its size tells what the preferred size comes to.
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* pipeline = static_cast<Pipeline*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const bool video = structure && g_str_has_prefix(gst_structure_get_name(structure), "video/");
        if (video) {
            int width = 0, height = 0, parN = 1, parD = 1;
            if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height) &&
                width > 0 && height > 0) {
                if (!gst_structure_get_fraction(structure, "pixel-aspect-ratio", &parN, &parD) || parN <= 0 || parD <= 0) {
                    parN = parD = 1;
                }
                std::lock_guard<std::mutex> lock(pipeline->mutex);
                pipeline->naturalWidth = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * parN / parD)));
                pipeline->naturalHeight = height;
                pipeline->applyCapsLocked();
            }
        }
        if (caps) gst_caps_unref(caps);
        if (!video) return;
        GstPad* sinkPad = gst_element_get_static_pad(pipeline->convert, "sink");
        if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    // Video decoders that would start a thread per core get one.
    static void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads")) {
            g_object_set(element, "max-threads", kDecoderThreads, nullptr);
        }
    }

    // Builds filesrc ! decodebin ! videoconvertscale ! capsfilter ! appsink, with videoscale and
    // videoconvert where the one element that does both is missing. The path is a property of the
    // source element, never part of a pipeline description, so no file name can change the pipeline.
    bool build(const std::string& path) {
        bin = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        GstElement* scale = gst_element_factory_make("videoconvertscale", nullptr);
        GstElement* colours = nullptr;
        const bool separateSteps = !scale;
        if (separateSteps) {
            scale = gst_element_factory_make("videoscale", nullptr);
            colours = gst_element_factory_make("videoconvert", nullptr);
        }
        filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!bin || !source || !decode || !scale || (separateSteps && !colours) || !filter || !sink) {
            for (GstElement* element : {source, decode, scale, colours, filter, sink}) {
                if (element) gst_object_unref(element);
            }
            if (bin) gst_object_unref(bin);
            bin = nullptr;
            return false;
        }
        ++livePipelines;
        convert = scale;
        g_object_set(source, "location", path.c_str(), nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex);
            applyCapsLocked();
        }
        g_object_set(sink, "sync", TRUE, "max-buffers", 2, "drop", TRUE, "enable-last-sample", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(bin), source, decode, scale, filter, sink, nullptr);
        bool linked = gst_element_link(source, decode);
        if (colours) {
            gst_bin_add(GST_BIN(bin), colours);
            linked = linked && gst_element_link_many(scale, colours, filter, sink, nullptr);
        } else {
            linked = linked && gst_element_link_many(scale, filter, sink, nullptr);
        }
        if (!linked) return false;
        g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), this);
        g_signal_connect(decode, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);

        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onSample;
        callbacks.eos = onEndOfStream;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
        gst_object_unref(bus);
        return true;
    }

    VideoFrameRef takeFrame() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(pendingFrame);
    }
};

std::shared_ptr<QueuePlayer> QueuePlayer::create() { return std::shared_ptr<QueuePlayer>(new QueuePlayer()); }

QueuePlayer::~QueuePlayer() { stopPipeline(); }

int QueuePlayer::livePipelineCountForTesting() { return livePipelines.load(); }

namespace {

// Makes and drops one element of each kind a player's pipeline is built of: the first one of a
// kind loads its plugin and sets its class up, which would otherwise fall to the first pipeline.
void prepareVideoElements() {
    for (const char* name : {"filesrc", "decodebin", "videoconvertscale", "videoscale", "videoconvert", "capsfilter",
                             "appsink"}) {
        if (GstElement* element = gst_element_factory_make(name, nullptr)) gst_object_unref(element);
    }
}

}  // namespace

void QueuePlayer::startMediaInBackground(bool preparesVideo) {
    MediaState expected = MediaState::NotStarted;
    if (!mediaState.compare_exchange_strong(expected, MediaState::Starting)) return;
    // A process that ends while GStreamer starts waits for it first: the start shares the library's
    // own state and the main loop with the exit's destructors, which must not run under it.
    static std::thread* starter = new std::thread();
    static const bool joinsAtExit = std::atexit([] {
        if (starter->joinable()) starter->join();
    }) == 0;
    (void)joinsAtExit;
    *starter = std::thread([preparesVideo] {
        GError* error = nullptr;
        const bool started = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        if (started && preparesVideo) prepareVideoElements();
        mediaState = started ? MediaState::Ready : MediaState::Failed;
        RunLoop::main().post([] {
            auto waiting = std::move(playersWaitingForMedia());
            playersWaitingForMedia().clear();
            for (const auto& weak : waiting) {
                if (auto player = weak.lock(); player && player->waitsForMedia_) player->buildPipeline();
            }
        });
    });
}

bool QueuePlayer::mediaStartedForTesting() {
    const MediaState state = mediaState.load();
    return state == MediaState::Ready || state == MediaState::Failed;
}

void QueuePlayer::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    stopPipeline();
    item_ = std::move(item);
    loopCount_ = 0;
    waitsForMedia_ = false;
    setStatus(PlayerStatus::Unknown);
    if (item_) buildPipeline();
}

void QueuePlayer::buildPipeline() {
    waitsForMedia_ = false;
    if (!item_ || pipeline_) return;
    switch (mediaState.load()) {
        case MediaState::Ready:
            break;
        case MediaState::Failed:
            setStatus(PlayerStatus::Failed);
            return;
        case MediaState::NotStarted:
        case MediaState::Starting:
            startMediaInBackground(true);
            waitsForMedia_ = true;
            playersWaitingForMedia().push_back(weak_from_this());
            return;
    }
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->owner = weak_from_this();
    pipeline->preferredWidth = preferredWidth_;
    pipeline->preferredHeight = preferredHeight_;
    if (!pipeline->build(item_->path())) {
        setStatus(PlayerStatus::Failed);
        return;
    }
    pipeline_ = std::move(pipeline);
    gst_element_set_state(pipeline_->bin, playing_ ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void QueuePlayer::setPreferredFrameSize(int width, int height) {
    preferredWidth_ = std::max(width, 0);
    preferredHeight_ = std::max(height, 0);
    if (pipeline_) pipeline_->setPreferredSize(preferredWidth_, preferredHeight_);
}

bool QueuePlayer::pipelineDecodesForTesting() const {
    if (!pipeline_) return false;
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline_->bin, &state, &pending, 0);
    return (pending == GST_STATE_VOID_PENDING ? state : pending) == GST_STATE_PLAYING;
}

void QueuePlayer::play() {
    playing_ = true;
    if (pipeline_) gst_element_set_state(pipeline_->bin, GST_STATE_PLAYING);
}

void QueuePlayer::pause() {
    playing_ = false;
    if (pipeline_) gst_element_set_state(pipeline_->bin, GST_STATE_PAUSED);
}

void QueuePlayer::stopPipeline() {
    // Dropping the last reference runs the pipeline's teardown, which waits for its threads.
    pipeline_.reset();
}

void QueuePlayer::deliverFrame() {
    auto frame = pipeline_->takeFrame();
    if (!frame) return;
    frame_ = std::move(frame);
    if (status_ == PlayerStatus::Unknown) setStatus(PlayerStatus::ReadyToPlay);
    if (onFrame) onFrame();
}

void QueuePlayer::handleEndOfStream() {
    if (loops_) {
        // Back to the first picture; the last one stays up until the decoder delivers it.
        ++loopCount_;
        gst_element_seek_simple(pipeline_->bin, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
        return;
    }
    if (actionAtItemEnd_ == PlayerActionAtItemEnd::Pause) pause();
}

void QueuePlayer::handleError() {
    // The last frame shown stays; the pipeline and its threads go.
    stopPipeline();
    setStatus(PlayerStatus::Failed);
}

void QueuePlayer::setStatus(PlayerStatus status) {
    if (status_ == status) return;
    status_ = status;
    if (onStatusChanged) onStatusChanged();
}

PlayerLooper::PlayerLooper(std::shared_ptr<QueuePlayer> player, std::shared_ptr<PlayerItem> templateItem)
    : player_(player) {
    if (!player) return;
    player->setLoops(true);
    player->replaceCurrentItem(std::move(templateItem));
}

PlayerLooper::~PlayerLooper() {
    if (auto player = player_.lock()) player->setLoops(false);
}

}  // namespace platform
