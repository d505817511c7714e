/*
 * Encodes a fully opaque width × height picture whose red, green and blue all equal grey into
 * in-memory PNG bytes.
 */
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// PNG bytes of a uniform grey picture.
inline QByteArray greyPng(int width, int height, int grey)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(QColor(grey, grey, grey, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
