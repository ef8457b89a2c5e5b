"""The timer the peer scripts share: the median of `runs` calls in milliseconds."""
import statistics
import time


def median_and_result(runs, fn, warmup=False):
    """Median milliseconds of `runs` calls of fn, and what the last call returned."""
    if warmup:
        fn()
    times, result = [], None
    for _ in range(runs):
        t = time.perf_counter()
        result = fn()
        times.append((time.perf_counter() - t) * 1000.0)
    return statistics.median(times), result


def median_ms(runs, fn, warmup=False):
    return median_and_result(runs, fn, warmup)[0]
