// The widgets' 4-byte push block: the frame uniform's index.
layout(push_constant) uniform WidgetPush {
    uint uniform_index;
} widget;
