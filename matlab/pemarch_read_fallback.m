function fallback = pemarch_read_fallback(file, n_elem)
%PEMARCH_READ_FALLBACK  The archive's fallback file (ARYRESPs.res) of run mode 3.
%   FALLBACK = PEMARCH_READ_FALLBACK(FILE) has, for its K records of one element
%   count in the order they were appended:
%     header    20 x K single: entry 1 the marker 1, 2 the heading (degrees),
%               3 the frequency (Hz), 4 the range (m), 5 the source depth (m),
%               20 the element count
%     pressure  n_elem x K complex single
%     tl        n_elem x K, -20 log10 |p| in dB re 1 m
%   Runs of different arrays append to one file: each record is walked by its own
%   length fields, and the records read are those of the first record's element
%   count, or of N_ELEM in PEMARCH_READ_FALLBACK(FILE, N_ELEM).  Records of other
%   counts are skipped with one warning 'pemarch:otherRecords' naming them.
pemarch_expect_kind(file, 'fallback');
% Each record walked by its own length fields; a record holds 20 reals and
% its element count of complex pressures.
records = pemarch_read_records(file, 1);
counts = zeros(1, numel(records));
for k = 1:numel(records)
  bytes = numel(records{k});
  if bytes < 80 || mod(bytes - 80, 8) ~= 0 || (bytes - 80) / 8 > 100
    error('pemarch:format', '%s: record %d: length %d fits no element count', file, k, bytes);
  end
  counts(k) = (bytes - 80) / 8;
end
found = numel(records);

if nargin < 2
  n_elem = 0;
  if found > 0
    n_elem = counts(1);
  end
elseif ~isscalar(n_elem) || n_elem ~= fix(n_elem) || n_elem < 0 || n_elem > 100
  error('pemarch:badArgument', 'n_elem must be a whole number 0..100');
end
chosen = find(counts == n_elem);
fallback.header = zeros(20, numel(chosen), 'single');
fallback.pressure = complex(zeros(n_elem, numel(chosen), 'single'));
for k = 1:numel(chosen)
  reals = typecast(records{chosen(k)}, 'single');
  fallback.header(:, k) = reals(1:20);
  fallback.pressure(:, k) = complex(reals(21:2:end), reals(22:2:end));
end
fallback.tl = pemarch_tl(fallback.pressure);

others = unique(counts(counts ~= n_elem));
if ~isempty(others)
  listed = sprintf('%d', others(1));
  for k = 2:numel(others)
    joint = ', ';
    if k == numel(others)
      joint = ' and ';
    end
    listed = sprintf('%s%s%d', listed, joint, others(k));
  end
  warning('pemarch:otherRecords', '%s: %s of element count %d read, %s of element count%s %s skipped', ...
          file, records_text(numel(chosen)), n_elem, records_text(sum(counts ~= n_elem)), ...
          plural_s(numel(others)), listed);
end
end

function text = records_text(count)
text = sprintf('%d record%s', count, plural_s(count));
end

function s = plural_s(count)
s = '';
if count ~= 1
  s = 's';
end
end
