function array = pemarch_read_array(file)
%PEMARCH_READ_ARRAY  The array pressures of run mode 2 (unit 3, text).
%   ARRAY = PEMARCH_READ_ARRAY(FILE) has, for the H headings of the file in their
%   order and the E records of each (max(1, element count)):
%     heading_deg     H x 1, as the run had them
%     range_end_m     H x 1, the range of element 1
%     source_depth_m  H x 1
%     n_elem          H x 1, the element count of each heading record
%     range_m         E x H, the range of each element
%     pressure        E x H, complex (8 significant digits, as the text holds them)
%     tl              E x H, -20 log10 |p| in dB re 1 m
pemarch_expect_kind(file, 'array');
lines = regexp(pemarch_read_text(file), '\n', 'split');
if ~isempty(lines) && isempty(lines{end})
  lines(end) = [];
end
lines = regexprep(lines, '\r$', '');
array = struct('heading_deg', [], 'range_end_m', [], 'source_depth_m', [], 'n_elem', [], ...
               'range_m', [], 'pressure', [], 'tl', []);
n = 1;
while n <= numel(lines)
  head = sscanf(lines{n}, '%f')';
  if numel(head) ~= 4
    error('pemarch:format', '%s: record %d: expected heading, range, source depth and element count', file, n);
  end
  count = max(1, head(4));
  if n + count > numel(lines)
    warning('pemarch:tornRecord', '%s: the file ends inside the heading of record %d: its records are dropped', file, n);
    break
  end
  ranges = zeros(count, 1);
  values = complex(zeros(count, 1));
  for k = 1:count
    element = sscanf(lines{n + k}, '%f (%f,%f)');
    if numel(element) ~= 3
      error('pemarch:format', '%s: record %d: expected range and (real, imaginary)', file, n + k);
    end
    ranges(k) = element(1);
    values(k) = complex(element(2), element(3));
  end
  array.heading_deg(end + 1, 1) = head(1);
  array.range_end_m(end + 1, 1) = head(2);
  array.source_depth_m(end + 1, 1) = head(3);
  array.n_elem(end + 1, 1) = head(4);
  array.range_m(:, end + 1) = ranges;
  array.pressure(:, end + 1) = values;
  n = n + 1 + count;
end
array.tl = pemarch_tl(array.pressure);
end
