function fallback = pemarch_read_fallback(file)
%PEMARCH_READ_FALLBACK  The archive's fallback file (ARYRESPs.res) of run mode 3.
%   FALLBACK = PEMARCH_READ_FALLBACK(FILE) has, for its K records in the order they
%   were appended:
%     header    20 x K single: entry 1 the marker 1, 2 the heading (degrees),
%               3 the frequency (Hz), 4 the range (m), 5 the source depth (m),
%               20 the element count
%     pressure  n_elem x K complex single
%     tl        n_elem x K, -20 log10 |p| in dB re 1 m
pemarch_expect_kind(file, 'fallback');
records = pemarch_read_records(file, 1);
fallback.header = zeros(20, numel(records), 'single');
n_elem = 0;
if ~isempty(records)
  n_elem = (numel(records{1}) - 80) / 8;
end
fallback.pressure = complex(zeros(max(0, n_elem), numel(records), 'single'));
for k = 1:numel(records)
  data = records{k};
  if numel(data) < 80 || mod(numel(data) - 80, 8) ~= 0 || numel(data) ~= numel(records{1})
    error('pemarch:format', '%s: record %d: length %d fits no element count (or differs from record 1)', ...
          file, k, numel(data));
  end
  reals = typecast(data, 'single');
  fallback.header(:, k) = reals(1:20);
  fallback.pressure(:, k) = complex(reals(21:2:end), reals(22:2:end));
end
fallback.tl = pemarch_tl(fallback.pressure);
end
