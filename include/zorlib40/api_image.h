/* Included by zorlib40.h. */
#ifndef ZORLIB40_API_IMAGE_H
#define ZORLIB40_API_IMAGE_H

#endif
