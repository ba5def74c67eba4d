#include "platform/media/QueuePlayer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/runloop/RunLoop.h"

namespace platform {

namespace {

std::atomic<int> livePipelines{0};

bool initialiseGStreamer() {
    static const bool ok = [] {
        GError* error = nullptr;
        const bool started = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
        return started;
    }();
    return ok;
}

// One picture as the sink hands it over: tightly packed RGBA rows, alpha always opaque, so the
// pixels are already premultiplied.
std::shared_ptr<const Image> imageFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return nullptr;
    const int width = GST_VIDEO_INFO_WIDTH(&info);
    const int height = GST_VIDEO_INFO_HEIGHT(&info);
    if (width <= 0 || height <= 0) return nullptr;

    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return nullptr;
    const auto* source = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + row * static_cast<size_t>(y), source + static_cast<ptrdiff_t>(stride) * y, row);
    }
    gst_video_frame_unmap(&frame);
    return std::make_shared<const Image>(width, height, std::move(pixels),
                                         Size{static_cast<double>(width), static_cast<double>(height)});
}

}  // namespace

// The GStreamer side of one item. Its callbacks run on GStreamer's threads and touch only the
// mutex-guarded hand-over slot; everything else happens on the main loop through posts that hold
// the player weakly and check that this pipeline is still the player's.
struct QueuePlayer::Pipeline : std::enable_shared_from_this<QueuePlayer::Pipeline> {
    GstElement* bin = nullptr;
    GstElement* convert = nullptr;
    std::weak_ptr<QueuePlayer> owner;

    std::mutex mutex;
    std::shared_ptr<const Image> pendingFrame;
    bool framePostPending = false;

    ~Pipeline() {
        if (!bin) return;
        // Reaching the null state joins the streaming threads, so no callback runs after this.
        gst_element_set_state(bin, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(bin);
        --livePipelines;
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

    static GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
        auto* pipeline = static_cast<Pipeline*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        std::shared_ptr<const Image> image = imageFromSample(sample);
        gst_sample_unref(sample);
        if (!image) return GST_FLOW_OK;
        bool post = false;
        {
            std::lock_guard<std::mutex> lock(pipeline->mutex);
            pipeline->pendingFrame = std::move(image);
            post = !pipeline->framePostPending;
            pipeline->framePostPending = true;
        }
        // At most one hand-over is queued: a slow main loop sees the newest picture, never a backlog.
        if (post) pipeline->postToOwner(&QueuePlayer::deliverFrame);
        return GST_FLOW_OK;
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

    // The decoder's pads appear once the file's streams are known; only a video stream is linked.
    static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* pipeline = static_cast<Pipeline*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const bool video = structure && g_str_has_prefix(gst_structure_get_name(structure), "video/");
        if (caps) gst_caps_unref(caps);
        if (!video) return;
        GstPad* sinkPad = gst_element_get_static_pad(pipeline->convert, "sink");
        if (!gst_pad_is_linked(sinkPad)) gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    // Builds filesrc ! decodebin ! videoconvert ! appsink(RGBA). The path is a property of the
    // source element, never part of a pipeline description, so no file name can change the pipeline.
    bool build(const std::string& path) {
        bin = gst_pipeline_new(nullptr);
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* decode = gst_element_factory_make("decodebin", nullptr);
        convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!bin || !source || !decode || !convert || !sink) {
            for (GstElement* element : {source, decode, convert, sink}) {
                if (element) gst_object_unref(element);
            }
            if (bin) gst_object_unref(bin);
            bin = nullptr;
            return false;
        }
        ++livePipelines;
        g_object_set(source, "location", path.c_str(), nullptr);
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
        g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 2, "drop", TRUE, nullptr);
        gst_caps_unref(caps);
        gst_bin_add_many(GST_BIN(bin), source, decode, convert, sink, nullptr);
        if (!gst_element_link(source, decode) || !gst_element_link(convert, sink)) return false;
        g_signal_connect(decode, "pad-added", G_CALLBACK(onPadAdded), this);

        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = onSample;
        callbacks.eos = onEndOfStream;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        GstBus* bus = gst_element_get_bus(bin);
        gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
        gst_object_unref(bus);
        return true;
    }

    std::shared_ptr<const Image> takeFrame() {
        std::lock_guard<std::mutex> lock(mutex);
        framePostPending = false;
        return std::move(pendingFrame);
    }
};

std::shared_ptr<QueuePlayer> QueuePlayer::create() { return std::shared_ptr<QueuePlayer>(new QueuePlayer()); }

QueuePlayer::~QueuePlayer() { stopPipeline(); }

int QueuePlayer::livePipelineCountForTesting() { return livePipelines.load(); }

void QueuePlayer::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    stopPipeline();
    item_ = std::move(item);
    loopCount_ = 0;
    setStatus(PlayerStatus::Unknown);
    if (!item_) return;
    if (!initialiseGStreamer()) {
        setStatus(PlayerStatus::Failed);
        return;
    }
    auto pipeline = std::make_shared<Pipeline>();
    pipeline->owner = weak_from_this();
    if (!pipeline->build(item_->path())) {
        setStatus(PlayerStatus::Failed);
        return;
    }
    pipeline_ = std::move(pipeline);
    gst_element_set_state(pipeline_->bin, playing_ ? GST_STATE_PLAYING : GST_STATE_PAUSED);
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
    auto image = pipeline_->takeFrame();
    if (!image) return;
    frame_ = std::move(image);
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
